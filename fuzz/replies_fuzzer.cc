// Fuzz target: the SCPI reply readers on any text.
//
// Input: the reply line itself, read by every reader.
//
// Properties: each reader gives a value or an error text, never both, the same every time; an
// error text is printable and short; a number read is finite, and an integer reads as the same
// real where a double holds it exactly; one more character that no number ends with makes the
// number readers fail; a time code read has a date that exists (T2) or its GPS seconds (T1), and
// its checksum verified when it carries one.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "status/replies.h"

namespace {

using namespace velk::status;

template <typename T>
void CheckReading(const Reading<T>& reading, const Reading<T>& again) {
  VELK_FUZZ_CHECK(reading.Ok() == reading.error.empty());
  VELK_FUZZ_CHECK(reading.value == again.value && reading.error == again.error);
  VELK_FUZZ_CHECK(reading.error.size() <= 240);
  for (char c : reading.error) {
    const auto byte = static_cast<unsigned char>(c);
    VELK_FUZZ_CHECK(byte >= 0x20 && byte < 0x7F);
  }
}

template <typename Reader>
auto Read(Reader reader, std::string_view text) {
  const auto reading = reader(text);
  CheckReading(reading, reader(text));
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velk::fuzz::AsText(data, size);

  const Reading<std::int64_t> integer = Read(ReadInteger, text);
  const Reading<double> real = Read(ReadReal, text);
  if (real) VELK_FUZZ_CHECK(std::isfinite(*real.value));
  if (integer && std::llabs(*integer.value) < (std::int64_t{1} << 53)) {
    VELK_FUZZ_CHECK(real && *real.value == static_cast<double>(*integer.value));
  }
  const std::string longer = std::string(text) + "x";
  VELK_FUZZ_CHECK(!ReadInteger(longer) && !ReadReal(longer));

  const Reading<bool> flag = Read(ReadFlag, text);
  if (flag) VELK_FUZZ_CHECK(integer && (*integer.value == 0 || *integer.value == 1));
  Read(ReadValueFlag, text);
  Read(ReadIdentity, text);
  const Reading<SystemError> error = Read(ReadSystemError, text);
  if (error) VELK_FUZZ_CHECK(error.value->text.size() < text.size());

  const Reading<TimeCode> code = Read(ReadTimeCode, text);
  if (code) {
    const TimeCode& value = *code.value;
    if (value.format == TimeCodeFormat::kT2) {
      VELK_FUZZ_CHECK(value.time && IsValidDate(*value.time) && value.checksum_verified);
    } else {
      VELK_FUZZ_CHECK(value.gps_seconds && *value.gps_seconds >= 0);
      VELK_FUZZ_CHECK(value.checksum_verified == value.tfom.has_value());
    }
  }
  return 0;
}
