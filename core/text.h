// Text: the program's byte string. Any length, possibly empty, no terminator and no encoding
// conversion anywhere; on the screen each byte is a code page 437 character.
#pragma once

#include <string>

namespace velk {

using Text = std::string;

}  // namespace velk
