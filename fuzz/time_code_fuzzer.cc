// Fuzz target: the time code reader and the rules that make samples of codes, on any replies
// at any times.
//
// Input: one byte of rules (low nibble: the TFOM limit; high nibble: seconds of holdover
// allowed), one of the host clock's error (signed, in 10 ms), then lines ended by LF, each
// judged in turn: a line's first byte moves the clocks on by that many 10 ms (a code a second
// apart when it is 100), the rest is the reply ("H": the receiver's holdover of that many
// seconds; "L": the line lent to velk).
//
// Properties: a code gives a sample or a reason, never both; a sample comes only from a T2
// code whose checksum holds, is stamped with the arrival's own time, names a time the
// receiver's time code and the delay give, with a leap mark only in June or December; the
// reason's label and words are printable and short; the serving state's badge is one of its
// two forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "status/rollover.h"
#include "timing/serving.h"
#include "timing/time_code_check.h"
#include "timing/time_sampler.h"

namespace {

using namespace velk;
using namespace velk::timing;

constexpr std::int64_t kTickNs = 10'000'000;
constexpr std::int64_t kStartNs = 1'780'000'000LL * 1'000'000'000;  // 2026

void CheckText(std::string_view text) {
  VELK_FUZZ_CHECK(text.size() <= 240);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    VELK_FUZZ_CHECK(byte >= 0x20 && byte < 0x7F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader input(data, size);
  const std::uint8_t rules_byte = input.Byte();
  const auto host_error = static_cast<std::int8_t>(input.Byte());
  const TimeRules rules{.delay_s = kDefaultTimeDelaySeconds,
                        .max_tfom = rules_byte & 0x0F,
                        .holdover_allowance_s = static_cast<double>(rules_byte >> 4),
                        .known_good = status::CivilDateTime{2026, 1, 1, 0, 0, 0}};
  TimeSampler sampler(rules);
  ServingState serving;
  std::uint64_t monotonic_ns = 1'000'000'000;
  std::int64_t utc_ns = kStartNs + host_error * kTickNs;
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    monotonic_ns += step * kTickNs;
    utc_ns += step * kTickNs;
    std::string line;
    while (!input.Empty()) {
      const std::uint8_t byte = input.Byte();
      if (byte == '\n') break;
      line.push_back(static_cast<char>(byte));
    }
    if (line == "H") {
      sampler.NoteHoldover(static_cast<double>(step), monotonic_ns);
      continue;
    }
    if (line == "L") {
      const std::optional<ServingChange> change = serving.LineLent("velk");
      VELK_FUZZ_CHECK(!serving.Serving());
      VELK_FUZZ_CHECK(!change || change->reason == "velk has the line");
      continue;
    }
    const TimeVerdict verdict = sampler.Judge({line, utc_ns, monotonic_ns});
    VELK_FUZZ_CHECK(verdict.sample.has_value() != verdict.reject.has_value());
    CheckText(verdict.why);
    if (verdict.reject) {
      VELK_FUZZ_CHECK(!RejectLabel(*verdict.reject).empty());
      VELK_FUZZ_CHECK(!verdict.why.empty());
    }
    const CheckedCode checked = CheckTimeCode(line);
    VELK_FUZZ_CHECK(checked.code.has_value() != checked.reject.has_value());
    if (verdict.sample) {
      VELK_FUZZ_CHECK(checked.code && checked.code->checksum_verified);
      VELK_FUZZ_CHECK(checked.code->tfom.value_or(99) <= rules.max_tfom);
      VELK_FUZZ_CHECK(verdict.sample->receive_utc_ns == utc_ns);
      // The true time is a whole second less the delay.
      const std::int64_t into_second = (verdict.sample->true_utc_ns + 20'000'000) % 1'000'000'000;
      VELK_FUZZ_CHECK(into_second == 0);
      if (verdict.sample->leap != LeapWarning::kNone) {
        const int month =
            status::CivilFromSeconds((verdict.sample->true_utc_ns + 20'000'000) / 1'000'000'000)
                .month;
        VELK_FUZZ_CHECK(month == 6 || month == 12);
      }
    }
    serving.Note(verdict, monotonic_ns);
    serving.CheckQuiet(monotonic_ns);
    const std::string badge = serving.Badge();
    VELK_FUZZ_CHECK(badge == "serving time" || badge.starts_with("time withheld: "));
  }
  return 0;
}
