#include "console/palette.h"

#include <cmath>

#include "failure/failure.h"
#include "number/number_conversion.h"

namespace velk {
namespace {

// Half to even, by hand rather than through the floating-point environment's rounding mode.
std::int64_t RoundToInteger32(float number, FailureLocation where) {
  const double value = number;
  // Written so that a NaN fails the test too.
  if (!(value >= -2147483648.5 && value < 2147483647.5)) Raise(kOverflow, where);
  const double lower = std::floor(value);
  const double fraction = value - lower;
  auto rounded = static_cast<std::int64_t>(lower);
  if (fraction > 0.5 || (fraction == 0.5 && rounded % 2 != 0)) ++rounded;
  return rounded;
}

}  // namespace

std::int64_t ColourValueOfText(std::string_view text, FailureLocation where) {
  return RoundToInteger32(ConvertNumber(text, where), where);
}

}  // namespace velk
