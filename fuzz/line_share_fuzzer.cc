// The shared line with whatever both sides may bring: velk coming and going at any moment, its
// bytes and the receiver's in any pieces, velkd's session busy or not, time passing in any
// steps. Properties: no crash; nothing goes to the receiver unless the line is velk's; both
// queues stay within their bounds; a page is given once and only after velk sent the page
// command; and once velk has gone and velkd's session is idle, the line is velkd's again within
// one reply's time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "recorder/line_share.h"

namespace {

using velk::recorder::LineShare;

constexpr velk::recorder::ShareTiming kTiming{
    .pause_ns = 1'000'000, .reply_timeout_ns = 100'000'000, .quiet_ns = 20'000'000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::ByteReader input(data, size);
  LineShare share(kTiming);
  std::uint64_t now = 0;
  bool busy = false;
  bool page_sent = false;   // the page command has gone to the receiver since the last page
  std::size_t matched = 0;  // of ":SYST:STAT?\r" at the start of velk's line, as it went out
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    switch (step % 6) {
      case 0:
        // velkd's session may be in a query when velk comes, never after the line was velk's.
        if (share.OwnQueriesAllowed()) busy = (step & 32) != 0;
        share.SetHeld((step & 8) != 0, busy, now);
        break;
      case 1: {
        const std::string_view bytes = input.Text(step / 6);
        share.FromVelk({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, now);
        break;
      }
      case 2: {
        const std::string_view bytes = input.Text(step / 6);
        if (share.TakesReceiverBytes()) {
          share.FromReceiver({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                             now);
        }
        break;
      }
      case 3:
        now += static_cast<std::uint64_t>(step) * 500'000;
        if ((step & 16) != 0) busy = false;  // the query in flight has ended
        share.Advance(busy, now);
        break;
      case 4:
        if (const std::optional<std::uint8_t> byte = share.ByteForReceiver(now)) {
          VELK_FUZZ_CHECK(share.TakesReceiverBytes());
          constexpr std::string_view kCommand = ":SYST:STAT?\r";
          matched = matched < kCommand.size() && *byte == kCommand[matched] ? matched + 1
                    : *byte == '\r'                                         ? 0
                                                                            : kCommand.size() + 1;
          if (matched == kCommand.size()) page_sent = true;
          if (*byte == '\r') matched = 0;
          share.ByteSent(now);
        }
        break;
      case 5:
        share.VelkTook(step);
        break;
    }
    // Once the line is velkd's, its own commands end the receiver's line: velk's next bytes
    // start a fresh one.
    if (share.OwnQueriesAllowed()) matched = 0;
    VELK_FUZZ_CHECK(share.ForVelk().size() <= LineShare::kMaxToVelk);
    if (!share.TakesReceiverBytes()) {
      VELK_FUZZ_CHECK(!share.ByteForReceiver(now + 1'000'000'000'000ULL));
    }
    if (share.TakePage()) {
      VELK_FUZZ_CHECK(page_sent);
      page_sent = false;
    }
  }
  // Velk gone, the session idle: the line comes back to velkd within one reply's time.
  share.SetHeld(false, false, now);
  const std::uint64_t left = now;
  for (int steps = 0; !share.OwnQueriesAllowed() && steps < 10'000; ++steps) {
    share.Advance(false, now);
    if (share.ByteForReceiver(now)) share.ByteSent(now);
    const std::optional<std::uint64_t> wake = share.NextWakeNs();
    if (!share.OwnQueriesAllowed()) {
      VELK_FUZZ_CHECK(wake.has_value());
      now = std::max(now + 1, *wake);
    }
  }
  VELK_FUZZ_CHECK(share.OwnQueriesAllowed());
  VELK_FUZZ_CHECK(now <= left + kTiming.reply_timeout_ns + kTiming.quiet_ns);
  return 0;
}
