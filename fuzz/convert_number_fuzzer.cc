// Fuzz target: the number rules of the settings file (ConvertNumber) on any text.
//
// Properties: the result is a finite single or the failure is "Overflow" or "Type mismatch";
// a character that cannot continue any number ends it exactly as the end of the text does, so
// appending one changes nothing; and the shortest decimal form of any finite single (its first
// four input bytes, printed with nine significant digits) reads back as that very single, zero
// as +0; and a text that holds no separator, read as the numeric items of a settings file,
// gives the same values (NULs dropped, the poll interval raised to its minimum) or the same
// failure at the poll interval's item. (A text that ends with an LF is left out: the CR after
// it would not end the item.)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "failure/failure.h"
#include "fuzz/fuzz_check.h"
#include "number/number_conversion.h"
#include "platform/sim/sim_files.h"
#include "settings/read_settings.h"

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

// Items 3 and 4 of a settings file are `text`, which must hold no comma, space, CR or Ctrl-Z
// and must not end with an LF.
void CheckAsSettingsItems(std::string_view text, const Outcome& outcome) {
  std::string item;
  for (char c : text) {
    if (c != '\0') item.push_back(c);  // dropped by the item scanner
  }
  // A CR right after an LF does not end an item, so the item would run on into the next.
  if (!item.empty() && item.back() == '\n') return;
  const Outcome converted = item == text ? outcome : Convert(item);
  velk::sim::SimFileSystem files;
  files.PutFile(velk::kSettingsFileName, "1\r\n9600\r\n" + item + "\r\n" + item + "\r\nHP\r\n");
  try {
    const velk::Settings settings = velk::ReadSettings(files);
    VELK_FUZZ_CHECK(converted.value.has_value());
    const float seconds = *converted.value < 3 ? 3.0f : *converted.value;
    VELK_FUZZ_CHECK(settings.UpdateSeconds == seconds);
    VELK_FUZZ_CHECK(std::memcmp(&settings.SpareValue, &*converted.value, sizeof(float)) == 0);
  } catch (const velk::Failure& failure) {
    VELK_FUZZ_CHECK(!converted.value.has_value());
    VELK_FUZZ_CHECK(failure.number == converted.number);
    VELK_FUZZ_CHECK(failure.location == velk::location::kReadUpdateSeconds);
  }
}

bool HoldsSeparator(std::string_view text) {
  return text.find_first_of(std::string_view(",\r \x1a", 4)) != std::string_view::npos;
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
  if (!HoldsSeparator(text)) CheckAsSettingsItems(text, outcome);
  return 0;
}
