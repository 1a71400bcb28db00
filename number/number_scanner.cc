#include "number/number_scanner.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "failure/failure.h"

namespace velk {
namespace {

// Far beyond any exponent a single can take, far below where int64 arithmetic could overflow.
constexpr std::int64_t kScaleLimit = 1'000'000'000'000'000;
// The decimal exponent of the leading digit: 1E39 and above cannot round to a finite single;
// below 1E-46 lies under half the smallest subnormal (about 7.0E-46) and rounds to 0.
constexpr std::int64_t kHighestLead = 38;
constexpr std::int64_t kLowestLead = -46;

constexpr std::uint64_t kLargest16 = 0xFFFF;
constexpr std::uint64_t kLargest32 = 0xFFFF'FFFF;

constexpr bool IsLeadingBlank(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n';
}
constexpr bool IsInnerBlank(std::uint8_t c) {
  return IsLeadingBlank(c) || c == '\r';
}
constexpr bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsExponentLetter(std::uint8_t c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}
constexpr bool IsTypeMark(std::uint8_t c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

constexpr int HexDigit(std::uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::int64_t Saturate(std::int64_t value) {
  if (value > kScaleLimit) return kScaleLimit;
  if (value < -kScaleLimit) return -kScaleLimit;
  return value;
}

}  // namespace

void NumberScanner::Put(std::uint8_t c) {
  if (state_ == State::kDone) return;
  if (radix_) {
    PutRadix(c);
    return;
  }
  if (state_ == State::kLeading) {
    if (IsLeadingBlank(c)) return;
    if (c == '&') {
      radix_ = true;
      state_ = State::kRadixStart;
      return;
    }
    if (c == '+' || c == '-') {
      negative_ = c == '-';
      state_ = State::kAfterSign;
      return;
    }
  } else if (IsInnerBlank(c)) {
    return;
  }
  PutDecimal(c);
}

void NumberScanner::PutRadix(std::uint8_t c) {
  switch (state_) {
    case State::kRadixStart:
      if (c == 'H' || c == 'h') {
        state_ = State::kHex;
        return;
      }
      state_ = State::kOctal;
      if (c == 'O' || c == 'o') return;
      [[fallthrough]];  // & directly followed by octal digits
    case State::kOctal:
      if (c >= '0' && c <= '7') {
        PutRadixDigit(c - '0', 3);
        return;
      }
      break;
    case State::kHex:
      if (const int digit = HexDigit(c); digit >= 0) {
        PutRadixDigit(static_cast<unsigned>(digit), 4);
        return;
      }
      break;
    default:
      break;
  }
  EndNumber(c);
}

void NumberScanner::PutDecimal(std::uint8_t c) {
  switch (state_) {
    case State::kLeading:
    case State::kAfterSign:
      if (IsDigit(c)) {
        state_ = State::kInteger;
        PutDigit(c - '0');
      } else if (c == '.') {
        state_ = State::kFraction;
        written_with_point_or_exponent_ = true;
      } else {
        state_ = State::kDone;  // no number: gives 0, and nothing after it counts
      }
      return;
    case State::kInteger:
    case State::kFraction:
      if (IsDigit(c)) {
        PutDigit(c - '0');
      } else if (c == '.' && state_ == State::kInteger) {
        state_ = State::kFraction;
        written_with_point_or_exponent_ = true;
      } else if (IsExponentLetter(c)) {
        state_ = State::kExponentStart;
        written_with_point_or_exponent_ = true;
      } else {
        EndNumber(c);
      }
      return;
    case State::kExponentStart:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = State::kExponentSign;
        return;
      }
      [[fallthrough]];
    case State::kExponentSign:
    case State::kExponent:
      if (IsDigit(c)) {
        state_ = State::kExponent;
        exponent_ = Saturate(exponent_ * 10 + (c - '0'));
      } else {
        EndNumber(c);
      }
      return;
    default:
      return;
  }
}

void NumberScanner::PutDigit(unsigned digit) {
  any_digit_ = true;
  const bool fraction = state_ == State::kFraction;
  if (digit_count_ == kSignificantDigits) {
    // Beyond the significant digits: a digit before the point still sets the magnitude.
    if (!fraction) scale_ = Saturate(scale_ + 1);
    return;
  }
  if (digit != 0 || digit_count_ != 0) digits_[digit_count_++] = static_cast<char>('0' + digit);
  if (fraction) scale_ = Saturate(scale_ - 1);
}

void NumberScanner::PutRadixDigit(unsigned digit, unsigned bits) {
  if (radix_too_wide_) return;
  radix_value_ = (radix_value_ << bits) | digit;
  if (radix_value_ > kLargest32) radix_too_wide_ = true;
}

void NumberScanner::EndNumber(std::uint8_t c) {
  if (IsTypeMark(c)) type_mark_ = c;
  state_ = State::kDone;
}

float NumberScanner::Finish(FailureLocation where) const {
  return radix_ ? FinishRadix(where) : FinishDecimal(where);
}

bool NumberScanner::FitsTypeMark(std::int64_t value) const {
  switch (type_mark_) {
    case '%':
      return value >= INT16_MIN && value <= INT16_MAX;
    case '&':
      return value >= INT32_MIN && value <= INT32_MAX;
    default:
      return true;
  }
}

float NumberScanner::FinishRadix(FailureLocation where) const {
  if (radix_too_wide_) Raise(kOverflow, where);
  const auto raw = static_cast<std::int64_t>(radix_value_);
  std::int64_t value = 0;
  if (type_mark_ != '&' && radix_value_ <= kLargest16) {
    value = raw > INT16_MAX ? raw - 0x1'0000 : raw;
  } else {
    value = raw > INT32_MAX ? raw - 0x1'0000'0000 : raw;
  }
  if (!FitsTypeMark(value)) Raise(kTypeMismatch, where);
  return static_cast<float>(value);
}

float NumberScanner::FinishDecimal(FailureLocation where) const {
  if (!any_digit_) return 0;

  float magnitude = 0;
  if (digit_count_ > 0) {
    const std::int64_t exponent = scale_ + (exponent_negative_ ? -exponent_ : exponent_);
    const std::int64_t lead = exponent + digit_count_ - 1;
    if (lead > kHighestLead) Raise(kOverflow, where);
    if (lead >= kLowestLead) {
      // digits, 'e', the exponent: rounded once, straight from the decimal digits.
      std::array<char, kSignificantDigits + 24> text{};
      char* end = std::copy(digits_.begin(), digits_.begin() + digit_count_, text.begin());
      *end++ = 'e';
      end = std::to_chars(end, text.data() + text.size(), exponent).ptr;
      const auto result = std::from_chars(text.data(), end, magnitude);
      if (result.ec == std::errc::result_out_of_range) {
        if (lead > 0) Raise(kOverflow, where);
        magnitude = 0;  // rounds to nothing
      }
      if (std::isinf(magnitude)) Raise(kOverflow, where);
    }
  }

  if (type_mark_ == '%' || type_mark_ == '&') {
    // A whole number written without point or exponent; more than ten digits fit neither.
    bool fits = !written_with_point_or_exponent_ && scale_ == 0 && digit_count_ <= 10;
    if (fits) {
      std::int64_t whole = 0;
      for (int i = 0; i < digit_count_; ++i) whole = whole * 10 + (digits_[i] - '0');
      fits = FitsTypeMark(negative_ ? -whole : whole);
    }
    if (!fits) Raise(kTypeMismatch, where);
  }

  if (magnitude == 0) return 0;
  return negative_ ? -magnitude : magnitude;
}

}  // namespace velk
