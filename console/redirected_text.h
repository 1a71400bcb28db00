// The screen text of a redirected standard output: what PrintText and PrintLine write when
// standard output is a file or another device instead of the console.
//
// Every byte is written unchanged, except CR and LF, each written as CR LF, and NUL, which is
// not written. No code acts and nothing wraps. The fit rule still holds, against a count of the
// columns written: it starts at 1, goes up by 1 for every byte written, returns to 1 after CR,
// LF, VT or FF, and after TAB moves on to the next tab stop of the screen (9, 17, ...). A
// NewLine made by the fit rule writes CR LF and sets the count back to 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

class RedirectedText {
 public:
  // Appends to `out` the bytes that PrintText of `text` writes.
  void AppendText(std::string_view text, std::string& out);
  // Appends PrintLine's line end: the byte CR, outside the fit rule.
  void AppendLineEnd(std::string& out);

  // The column count; past 80 when a long text was written in one piece.
  std::int64_t Column() const { return column_; }

 private:
  void AppendByte(std::uint8_t byte, std::string& out);

  std::int64_t column_ = 1;
};

}  // namespace velk
