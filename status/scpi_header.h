// SCPI command headers as this family of receivers reads them: case-insensitive, each node in
// its short form (the capitals of the pattern) or its long form (the whole word), the leading
// colon optional, a node's numeric suffix 1 when left out. Patterns are written in SCPI notation:
// "SYSTem:STATus?", "SYSTem:COMMunicate:SERial1:FDUPlex", "*CLS".
#pragma once

#include <string_view>

namespace velk::status {

// Whether `header` (a command's first word, as sent: ":syst:stat?", "SYSTEM:STATUS?") names
// the command `pattern` describes. A query's mark must stand on both or on neither.
bool ScpiHeaderMatches(std::string_view header, std::string_view pattern);

// Whether two texts are the same letters, case aside.
bool SameLetters(std::string_view a, std::string_view b);

}  // namespace velk::status
