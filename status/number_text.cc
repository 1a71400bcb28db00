#include "status/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velk::status {
namespace {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::size_t RealFormLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponent_start = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j == exponent_start) return 0;  // "1E" or "1E+": no exponent digits
    i = j;
  }
  return i;
}

std::optional<std::int64_t> IntegerFromText(std::string_view text) {
  const std::size_t digits_at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits_at == text.size()) return std::nullopt;
  for (std::size_t i = digits_at; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  // from_chars takes a minus sign but no plus.
  const std::size_t start = text[0] == '+' ? 1 : 0;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + start, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> RealFromText(std::string_view text) {
  if (text.empty() || RealFormLength(text) != text.size()) return std::nullopt;
  const std::size_t start = text[0] == '+' ? 1 : 0;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] =
      std::from_chars(text.data() + start, end, value, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  if (value == kScpiNotANumber || std::fabs(value) == kScpiInfinity) return std::nullopt;
  return value;
}

}  // namespace velk::status
