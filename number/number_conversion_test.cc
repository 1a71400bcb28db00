#include "number/number_conversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <type_traits>

#include "failure/failure.h"
#include "number/number_scanner.h"

namespace velk {
namespace {

constexpr FailureLocation kWhere{0x1234, 0x5678};

// The scanner holds no heap memory: an item of any length costs the same.
static_assert(std::is_trivially_copyable_v<NumberScanner>);

struct ValueRow {
  std::string text;
  float value;
};

TEST(ConvertNumberTest, GivesTheValueOfEachForm) {
  const ValueRow rows[] = {
      // Leading blanks and blanks inside the decimal form.
      {"10", 10},
      {" \t\n 10", 10},
      {"1\t2", 12},
      {"1\n2", 12},
      {"1\r2", 12},
      {"- 1 . 5 E 1", -15},
      // Decimal form: sign, point, exponent letters.
      {"+3", 3},
      {"-2.5", -2.5F},
      {".5", 0.5F},
      {"5.", 5},
      {"-.25", -0.25F},
      {"1E1", 10},
      {"1e1", 10},
      {"1D1", 10},
      {"1d1", 10},
      {"25E-1", 2.5F},
      {"1E+2", 100},
      {"1E", 1},
      {"1E-", 1},
      {"7.5E", 7.5F},
      // The number ends at the first character that cannot continue it.
      {"3x", 3},
      {"1.2.3", 1.2F},
      {"2E1E1", 20},
      {"4,5", 4},
      // No number.
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"-&H10", 0},
      {"\r5", 0},  // a CR is not a leading blank
      // Hexadecimal and octal, 16-bit unless marked &, 32-bit beyond FFFF.
      {"&HA", 10},
      {"&ha", 10},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H0000FFFF", -1},
      {"&HFFFF&", 65535},
      {"&H10000", 65536},
      {"&H7FFFFFFF&", 2147483647.0F},
      {"&H80000000", -2147483648.0F},
      {"&HFFFFFFFF", -1},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&177777", -1},
      {"&18", 1},
      {"&H", 0},
      {"&H 1", 0},  // no blanks in this form
      {"&HFFFF%", -1},
      // Type marks that fit.
      {"7!", 7},
      {"7.5!", 7.5F},
      {"7.5#", 7.5F},
      {"7%", 7},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"0%", 0},
      {"2147483647&", 2147483647.0F},
      {"-2147483648&", -2147483648.0F},
      {"%", 0},
      // Precision: 18 significant digits, rounded once to single.
      {"16777217", 16777216},              // exactly halfway: to even
      {"16777217.0000000001", 16777218},   // just above halfway; via a double it would be 16777216
      {"16777217.00000000001", 16777216},  // the 19th significant digit takes no part
      {"000000000000000000016777217.0000000001", 16777218},  // leading zeros are not significant
      {"1234567890123456789012345", 1.2345679e24F},          // later digits keep the magnitude
      {"0.000000000000000000001", 1e-21F},
      // Limits of single precision.
      {"3.4028235E+38", FLT_MAX},
      {"-3.4028235E38", -FLT_MAX},
      {"1.17549435E-38", FLT_MIN},
      {"1E-45", 1.40129846e-45F},  // a subnormal, taken as rounded
      {"1E-50", 0},
      {"0E999999999999999999999999", 0},
      {"1E-999999999999999999999999", 0},
  };
  for (const ValueRow& row : rows) {
    SCOPED_TRACE("text: " + row.text);
    EXPECT_EQ(ConvertNumber(row.text, kWhere), row.value);
  }
}

struct FailureRow {
  std::string text;
  ErrorNumber error;
};

TEST(ConvertNumberTest, RaisesOverflowAndTypeMismatchAtTheGivenLocation) {
  const FailureRow rows[] = {
      {"1E39", kOverflow},
      {"3.5E38", kOverflow},
      {"3.4028236E38", kOverflow},  // rounds beyond the largest single
      {"-1E39", kOverflow},
      {"1" + std::string(40, '0'), kOverflow},
      {"1E99999999999999999999999", kOverflow},
      {"&H100000000", kOverflow},
      {"&O40000000000", kOverflow},
      {"1E39%", kOverflow},  // converted before its type mark is applied
      {"7.5%", kTypeMismatch},
      {"7.%", kTypeMismatch},
      {"7.0%", kTypeMismatch},
      {"0.0%", kTypeMismatch},
      {"1E1%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"7.5\t%", kTypeMismatch},  // blanks before the mark are skipped like those inside
      {"2147483648&", kTypeMismatch},
      {"-2147483649&", kTypeMismatch},
      {"99999999999999999999&", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"&H10000%", kTypeMismatch},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE("text: " + row.text);
    try {
      const float value = ConvertNumber(row.text, kWhere);
      ADD_FAILURE() << "gave " << value;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, row.error);
      EXPECT_EQ(failure.location, kWhere);
    }
  }
}

}  // namespace
}  // namespace velk
