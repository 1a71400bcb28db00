/*
 * Builds a test poll from its time and number alone, so the same arguments give the same poll and
 * a test can compare what it reads with what it wrote.
 */
#include "store/store_test_support.h"

namespace velk::store::testing {

PollRecord MakePoll(TimeMs time_ms, int n, bool with_page) {
  PollRecord poll;
  poll.sample = LockedSample(time_ms, n);
  if (with_page) {
    PageRecord page{.time_ms = time_ms, .bytes = {}, .complete = n % 7 != 0};
    for (int line = 0; line < 24; ++line) {
      page.bytes += "SYNCHRONIZATION ........................ [ Outputs Valid ] line ";
      page.bytes += std::to_string(line) + " poll " + std::to_string(n) + "\r\n";
    }
    for (int b = 0; b < 256; ++b) page.bytes += static_cast<char>(b);
    poll.page = page;
    for (int i = 0; i < 12; ++i) {
      SatelliteObservation o;
      o.time_ms = time_ms;
      o.prn = 2 + i * 2;
      o.tracked = i < 8;
      // The last satellite has no position, so absent angles are stored and read as well.
      if (i != 11) {
        o.elevation_deg = 10 + (i * 7 + n) % 80;
        o.azimuth_deg = (i * 31 + n) % 360;
      }
      if (o.tracked) o.signal = 40 + i;
      o.attempting = i == 9;
      poll.satellites.push_back(o);
    }
  }
  // For n = 10 the new figure is 3 + 10 % 3 = 4, the same tfom that LockedSample puts into the
  // sample.
  if (n % 10 == 0) {
    poll.events.push_back(EventRecord{time_ms, "tfom", "3", std::to_string(3 + n % 3),
                                      "TFOM now " + std::to_string(3 + n % 3)});
  }
  return poll;
}

}  // namespace velk::store::testing
