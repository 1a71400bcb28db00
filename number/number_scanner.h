// NumberScanner: the number rules of the settings file, fed one character at a time, so that a
// numeric item is converted while it is read and never stored. However long the item, the
// scanner keeps at most 18 significant digits and a saturating exponent: its size is fixed.
//
// The rules, in the order a character meets them:
// - leading blanks (space, tab, LF) are skipped;
// - decimal form: optional sign, digits with at most one decimal point, optional exponent
//   (E or D in either case, optional sign, digits; a letter without digits is exponent 0).
//   Spaces, tabs, LFs and CRs between its characters are ignored (1, tab, 2 reads as 12);
// - &H hex digits, &O octal digits, or & directly followed by octal digits: a whole number,
//   no blanks ignored. 0..FFFF reads as 16-bit two's complement (&HFFFF is -1) unless the type
//   mark & follows; wider values, or any value marked &, read as 32-bit two's complement;
// - the number ends at the first character that cannot continue it; ! # % & there is a type
//   mark: % requires a whole number -32768..32767 written without point or exponent, & one in
//   the signed 32-bit range, otherwise "Type mismatch"; everything after it is ignored;
// - no number at all (letters, an empty item, a lone sign) gives 0 without error;
// - only the first 18 significant digits take part, later ones only set the magnitude; the
//   value is then rounded once, directly from those decimal digits, to the nearest single;
// - a magnitude that rounds beyond the largest single fails with "Overflow".
//
// Decisions on what the rules leave open:
// - A value below the smallest normal single is taken as rounded (a subnormal, or 0 when it
//   rounds to nothing); the poll interval's minimum then raises it. No failure.
// - A hex or octal value wider than 32 bits fails with "Overflow".
// - A sign does not combine with the & form: -&H10 is a lone sign, so it gives 0.
// - When a value both overflows and carries a type mark it does not fit, "Overflow" wins: the
//   number is converted before its type mark is applied.
// - Blanks between the decimal form and its type mark are skipped like the blanks inside it,
//   so 7.5, tab, % still fails with "Type mismatch".
// - Zero is always +0.
#pragma once

#include <array>
#include <cstdint>

#include "failure/failure_location.h"

namespace velk {

class NumberScanner {
 public:
  // At most this many significant digits take part in the value.
  static constexpr int kSignificantDigits = 18;

  // Takes the next character of the item.
  void Put(std::uint8_t c);
  // Ends the item and gives its value, rounded to single precision. Raises "Overflow" or
  // "Type mismatch" at `where`.
  float Finish(FailureLocation where) const;

 private:
  enum class State : std::uint8_t {
    kLeading,        // before the number
    kAfterSign,      // a sign, no digit yet
    kInteger,        // digits before the point
    kFraction,       // digits after the point
    kExponentStart,  // the exponent letter
    kExponentSign,   // the exponent's sign
    kExponent,       // exponent digits
    kRadixStart,     // the ampersand
    kHex,            // &H digits
    kOctal,          // &O or & digits
    kDone,           // the number (and its type mark) has ended: nothing more counts
  };

  void PutRadix(std::uint8_t c);
  void PutDecimal(std::uint8_t c);
  void PutDigit(unsigned digit);
  void PutRadixDigit(unsigned digit, unsigned bits);
  void EndNumber(std::uint8_t c);
  float FinishDecimal(FailureLocation where) const;
  float FinishRadix(FailureLocation where) const;
  bool FitsTypeMark(std::int64_t value) const;

  State state_ = State::kLeading;
  bool radix_ = false;  // the & form
  bool negative_ = false;
  bool any_digit_ = false;  // a mantissa digit, a zero included, was seen
  bool written_with_point_or_exponent_ = false;
  bool exponent_negative_ = false;
  bool radix_too_wide_ = false;
  std::uint8_t type_mark_ = 0;
  std::uint8_t digit_count_ = 0;  // significant digits kept in digits_
  std::array<char, kSignificantDigits> digits_{};
  // The value is digits_ * 10^(scale_ +/- exponent_); both saturate far beyond any single.
  std::int64_t scale_ = 0;
  std::int64_t exponent_ = 0;
  std::uint64_t radix_value_ = 0;
};

}  // namespace velk
