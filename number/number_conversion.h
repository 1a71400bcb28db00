// ConvertNumber: the number rules of the settings file (number/number_scanner.h) applied to a
// whole text, for the settings items and the screen's colour texts alike.
#pragma once

#include <string_view>

#include "failure/failure_location.h"

namespace velk {

// Converts `text` by the number rules and rounds to single precision. Raises "Overflow" or
// "Type mismatch" at `where`; a text that does not begin with a number gives 0.
float ConvertNumber(std::string_view text, FailureLocation where);

}  // namespace velk
