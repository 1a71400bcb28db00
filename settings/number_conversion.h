// The number conversion of the settings file, also used for the screen's colour texts.
#pragma once

#include <string_view>

#include "failure/failure_location.h"

namespace velk {

// Converts `text` by the number rules and rounds to single precision. Raises "Overflow" or
// "Type mismatch" at `where`; a text that does not begin with a number gives 0.
float ConvertNumber(std::string_view text, FailureLocation where);

}  // namespace velk
