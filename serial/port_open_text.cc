#include "serial/port_open_text.h"

#include <cstddef>
#include <optional>

#include "failure/failure.h"

namespace velk {
namespace {

// An option after the fixed fields: its letters, whether a number follows them and, if so, the
// one value that leaves the line as it is.
struct OptionRule {
  std::string_view letters;
  bool takes_number;
  unsigned only_value;
  bool must_be_given;  // part of every port-open text the program builds
};

constexpr auto kOptionRules = std::to_array<OptionRule>({
    {"RS", false, 0, true},
    {"CS", true, 0, true},
    {"DS", true, 0, true},
    {"CD", true, 0, false},
    {"OP", true, 0, false},
    {"BIN", false, 0, false},
    {"PE", false, 0, false},
    {"RB", true, 512, false},
    {"TB", true, 512, false},
});

// Parity, data bits and stop bits: the fixed line's, and no other.
constexpr auto kFixedFields = std::to_array<std::string_view>({"N", "8", "1"});

constexpr std::string_view kDevicePrefix = "COM";
constexpr std::size_t kDeviceNameLength = 5;  // "COM1:"

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

[[noreturn]] void BadName() {
  Raise(kBadFileName, location::kOpenPortName);
}
[[noreturn]] void BadFields() {
  Raise(kBadFileName, location::kOpenPortFields);
}

// A field with its blanks taken out and its letters in upper case.
Text Compact(std::string_view field) {
  Text out;
  out.reserve(field.size());
  for (char c : field) {
    if (!IsBlank(c)) out.push_back(Upper(c));
  }
  return out;
}

// Decimal digits, at least one; the value saturates just above the largest that can be written,
// so that no length of digits can overflow. Nothing when anything else is there.
std::optional<unsigned> ReadDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > kSpeedFieldLimit) value = kSpeedFieldLimit + 1;
  }
  return value;
}

unsigned ReadSpeed(const Text& field) {
  if (field.empty()) return kEmptySpeed;
  const std::optional<unsigned> value = ReadDigits(field);
  if (!value || *value > kSpeedFieldLimit) BadFields();
  return *value;
}

// Which rule an option field satisfies; refuses it when none does.
std::size_t ReadOption(const Text& field) {
  std::size_t letters = 0;
  while (letters < field.size() && IsLetter(field[letters])) ++letters;
  const std::string_view name = std::string_view(field).substr(0, letters);
  const std::string_view rest = std::string_view(field).substr(letters);
  for (std::size_t i = 0; i < kOptionRules.size(); ++i) {
    const OptionRule& rule = kOptionRules[i];
    if (rule.letters != name) continue;
    if (!rule.takes_number) {
      if (rest.empty()) return i;
      BadFields();
    }
    const std::optional<unsigned> value = ReadDigits(rest);
    if (value && *value == rule.only_value) return i;
    BadFields();
  }
  BadFields();
}

int ReadDeviceName(std::string_view text) {
  if (text.size() < kDeviceNameLength) BadName();
  for (std::size_t i = 0; i < kDevicePrefix.size(); ++i) {
    if (Upper(text[i]) != kDevicePrefix[i]) BadName();
  }
  if (text[4] != ':') BadName();
  if (text[3] == '1') return 1;
  if (text[3] == '2') return 2;
  BadName();
}

}  // namespace

Text BuildPortOpenText(const Text& PortText, const Text& BaudText) {
  return "COM" + PortText + ":" + BaudText + ",N,8,1,RS,CS0,DS0";
}

PortOpenFields ParsePortOpenText(std::string_view text) {
  if (text.size() > kPortOpenTextLimit) BadName();
  PortOpenFields fields;
  fields.port = ReadDeviceName(text);

  std::string_view rest = text.substr(kDeviceNameLength);
  std::size_t index = 0;
  std::array<bool, kOptionRules.size()> given{};
  for (;;) {
    const std::size_t comma = rest.find(',');
    const Text field = Compact(rest.substr(0, comma));
    if (index == 0) {
      fields.speed = ReadSpeed(field);
    } else if (index <= kFixedFields.size()) {
      if (field != kFixedFields[index - 1]) BadFields();
    } else {
      given[ReadOption(field)] = true;
    }
    ++index;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (index <= kFixedFields.size()) BadFields();
  for (std::size_t i = 0; i < kOptionRules.size(); ++i) {
    if (kOptionRules[i].must_be_given && !given[i]) BadFields();
  }
  return fields;
}

}  // namespace velk
