#include "bench/bench_pages.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace velk::bench {
namespace {

// The same small hash as bench/pages.py, so that both make the same figures.
unsigned Noise(std::initializer_list<unsigned> values) {
  std::uint32_t h = 2166136261u;
  for (unsigned v : values) h = (h ^ v) * 16777619u;
  return h % 1000;
}

[[gnu::format(printf, 2, 3)]] void AddLine(std::string& page, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0 || n > kPageWidth) std::abort();  // a layout fault in this file
  std::string line(buffer, static_cast<std::size_t>(n));
  line.resize(kPageWidth, ' ');
  page += line;
  page += "\r\n";
}

std::string Spread(std::string_view left, std::string_view right) {
  std::string line(left);
  line.append(kPageWidth - left.size() - right.size(), ' ');
  line += right;
  return line;
}

}  // namespace

std::string StatusPageText(int second, std::string_view interval) {
  char figure[16];
  if (interval.empty()) {
    std::snprintf(figure, sizeof figure, "%+8.1f",
                  (static_cast<double>(Noise({unsigned(second), 1u})) - 500.0) / 50.0);
    interval = figure;
  }
  const int hh = second / 3600 % 24, mm = second / 60 % 60, ss = second % 60;
  const int tfom = Noise({unsigned(second / 10), 2u}) < 800 ? 3 : 4;
  constexpr std::array<int, 8> kTracked = {3, 6, 9, 14, 17, 19, 22, 28};
  constexpr std::array<int, 5> kOthers = {1, 11, 12, 24, 31};

  std::string page;
  page.reserve(kPageLines * (kPageWidth + 2));
  AddLine(page, "%s",
          Spread("VELK SIMULATED GPS TIME & FREQUENCY REFERENCE    Receiver status", "[ Active ]")
              .c_str());
  AddLine(page, "%s", std::string(kPageWidth, '=').c_str());
  AddLine(page, "%s", Spread("SYNCHRONISATION", "Outputs: valid").c_str());
  AddLine(page, "  Clock mode   >> Locked         Recovery        Holdover        Power-up");
  AddLine(page, "  Reference    TFOM %d    FFOM 0         1PPS time interval %.*s ns", tfom,
          static_cast<int>(interval.size()), interval.data());
  AddLine(page, "  Holdover     threshold 1.00 us   predicted   0.41 us/24 h   elapsed --");
  AddLine(page, "%s", std::string(kPageWidth, '-').c_str());
  AddLine(page, "ACQUISITION    tracking  8    not tracking  5    elevation mask 10 deg");
  AddLine(page, "  %-39s%s", "Tracking", "Not tracking");
  AddLine(page, "  %-39s%s", "PRN  Elev  Azim  C/N", "PRN  Elev  Azim  C/N");
  for (std::size_t row = 0; row < kTracked.size(); ++row) {
    const int prn = kTracked[row];
    const int elevation = 15 + (prn * 7) % 70;
    const int azimuth = (prn * 41 + second / 60) % 360;
    const int level =
        36 + elevation / 6 + static_cast<int>(Noise({unsigned(second), unsigned(prn)}) % 3);
    char left[32];
    std::snprintf(left, sizeof left, "%3d  %4d  %4d  %3d", prn, elevation, azimuth, level);
    char right[32] = "                    ";
    if (row < kOthers.size()) {
      const int other = kOthers[row];
      std::snprintf(right, sizeof right, "%3d  %4d  %4d  %3s", other, (other * 3) % 10,
                    (other * 29) % 360, " --");
    }
    AddLine(page, "  %-39s%s", left, right);
  }
  AddLine(page, "  UTC %02d:%02d:%02d  2024-03-15          1PPS synchronised to UTC", hh, mm, ss);
  AddLine(page, "  Position  N 48:51:29.76  E 002:17:40.03  height +35.0 m (surveyed)");
  AddLine(page, "%s", std::string(kPageWidth, '-').c_str());
  AddLine(page, "HEALTH MONITOR  supply OK  oven OK  oscillator OK  EFC %5.1f %%  GPS OK",
          48.0 + Noise({unsigned(second), 3u}) / 1000.0);
  AddLine(page, "ALARMS  none");
  return page;
}

}  // namespace velk::bench
