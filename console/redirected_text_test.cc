/*
 * Runs a table of text sequences through RedirectedText and checks both the bytes written and the
 * final column count, since a wrong count would only show in a later text.
 */
#include "console/redirected_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk {
namespace {

using namespace std::string_literals;

// Each text through PrintText (or PrintLine), in order, from a fresh count.
struct RedirectedCase {
  const char* name;
  std::vector<std::string> texts;
  // The line end follows each text of the case, not just the last.
  bool line = false;  // PrintLine instead of PrintText
  std::string written;
  std::int64_t column;
};

std::string Repeat(char byte, int count) {
  return std::string(static_cast<std::size_t>(count), byte);
}

// Splits a string into one-byte texts, because the fit rule looks at whole texts: 81 bytes in one
// piece on a fresh line stay together, but sent singly they break after the 80th.
std::vector<std::string> OneAtATime(std::string_view bytes) {
  std::vector<std::string> texts;
  for (const char byte : bytes) texts.emplace_back(1, byte);
  return texts;
}

TEST(RedirectedText, WritesEachByteUnchangedButLineEndsAndNul) {
  // The column is the count after the last text. For "a\t" and "b\t\t" it goes 2, 9, 10, 17, 25.
  // After 70 bytes the count is 71, so ten more just fit and leave 81, while eleven move to a new
  // line and leave 12. The s suffix keeps a NUL inside a literal.
  const std::vector<RedirectedCase> cases = {
      {"plain bytes", {"abc\x1b\x7f\xff"}, false, "abc\x1b\x7f\xff", 7},
      {"CR and LF each become CR LF", {"a\rb\nc"}, false, "a\r\nb\r\nc", 2},
      {"NUL is neither written nor counted", {"a\0b"s}, false, "ab", 3},
      {"VT and FF are written and reset the count", {"ab\vc\fde"}, false, "ab\vc\fde", 3},
      {"BEL and the cursor codes are written and counted",
       {"\a\x1c\x1d\x1e\x1f"},
       false,
       "\a\x1c\x1d\x1e\x1f",
       6},
      {"TAB moves the count to the next stop", {"a\t", "b\t\t"}, false, "a\tb\t\t", 25},
      {"TAB from column 80 reaches 81",
       {Repeat('x', 79) + "\t"},
       false,
       Repeat('x', 79) + "\t",
       81},
      {"PrintLine ends with CR LF", {"ab"}, true, "ab\r\n", 1},
      {"PrintLine of an empty text", {""}, true, "\r\n", 1},
      {"an empty text writes nothing, even at the end of the row",
       {Repeat('x', 80), ""},
       false,
       Repeat('x', 80),
       81},
      {"the 81st one-byte text starts a new line", OneAtATime(Repeat('x', 81)), false,
       Repeat('x', 80) + "\r\nx", 2},
      {"80 columns then CR: the fit rule's line end, then the CR's",
       OneAtATime(Repeat('x', 80) + "\r"), false, Repeat('x', 80) + "\r\n\r\n", 1},
      {"a NUL text at the end of the row still makes the fit rule's line end",
       OneAtATime(Repeat('x', 80) + "\0"s), false, Repeat('x', 80) + "\r\n", 1},
      {"a long text in one piece does not wrap",
       {"ab", Repeat('y', 100)},
       false,
       "ab\r\n" + Repeat('y', 100),
       101},
      {"past column 80 every non-empty text starts a new line",
       {Repeat('y', 100), "z"},
       false,
       Repeat('y', 100) + "\r\nz",
       2},
      {"a piece that fits stays on the line",
       {Repeat('a', 70), "0123456789"},
       false,
       Repeat('a', 70) + "0123456789",
       81},
      {"a piece one byte too long moves",
       {Repeat('a', 70), "0123456789A"},
       false,
       Repeat('a', 70) + "\r\n0123456789A",
       12},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The count lives in this object and must start at 1 for each case, whereas the texts within a
    // case share it.
    RedirectedText redirected;
    std::string out;
    for (const std::string& text : c.texts) {
      redirected.AppendText(text, out);
      if (c.line) redirected.AppendLineEnd(out);
    }
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(redirected.Column(), c.column);
  }
}

}  // namespace
}  // namespace velk
