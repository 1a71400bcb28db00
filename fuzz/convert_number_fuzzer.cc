// Fuzz target: the number rules of the settings file (ConvertNumber) on any text.
//
// Properties: the result is a finite single or the failure is "Overflow" or "Type mismatch";
// a character that cannot continue any number ends it exactly as the end of the text does, so
// appending one changes nothing; and the shortest decimal form of any finite single (its first
// four input bytes, printed with nine significant digits) reads back as that very single, zero
// as +0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "failure/failure.h"
#include "fuzz/fuzz_check.h"
#include "settings/number_conversion.h"

namespace {

constexpr velk::FailureLocation kWhere{0x1234, 0x5678};

struct Outcome {
  std::optional<float> value;
  velk::ErrorNumber number = 0;
  bool operator==(const Outcome& other) const {
    if (number != other.number || value.has_value() != other.value.has_value()) return false;
    // The same bits: -0 and +0 differ, and a NaN (never expected) equals nothing.
    return !value || std::memcmp(&*value, &*other.value, sizeof(float)) == 0;
  }
};

Outcome Convert(std::string_view text) {
  Outcome outcome;
  try {
    outcome.value = velk::ConvertNumber(text, kWhere);
  } catch (const velk::Failure& failure) {
    VELK_FUZZ_CHECK(failure.location == kWhere);
    outcome.number = failure.number;
  }
  return outcome;
}

void CheckRoundTrip(const std::uint8_t* data) {
  float value;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) return;
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  const Outcome outcome = Convert(text);
  VELK_FUZZ_CHECK(outcome.value.has_value());
  const float expected = value == 0 ? 0.0f : value;
  VELK_FUZZ_CHECK(std::memcmp(&*outcome.value, &expected, sizeof expected) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velk::fuzz::AsText(data, size);
  const Outcome outcome = Convert(text);
  if (outcome.value) {
    VELK_FUZZ_CHECK(std::isfinite(*outcome.value));
  } else {
    VELK_FUZZ_CHECK(outcome.number == velk::kOverflow || outcome.number == velk::kTypeMismatch);
  }
  // 'x' is no digit, sign, point, exponent letter, radix letter, blank or type mark.
  VELK_FUZZ_CHECK(Convert(std::string(text) + "x") == outcome);
  if (size >= sizeof(float)) CheckRoundTrip(data);
  return 0;
}
