/*
 * Checks the escape codec and the script parser on literal text. The escape tests decode, encode
 * and go round through both, since the bytes of a send action pass through the same decoder. The
 * script tests look at the order and fields of parsed events, then at the line number and opening
 * words of each error.
 */
#include "tools/receiver/script.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/receiver/escapes.h"

namespace velk::receiver {
namespace {

using namespace std::string_literals;

TEST(EscapesTest, DecodesCEscapes) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // A hex escape takes one or two digits and an octal one up to three. "\\1012" is therefore octal
  // 101, the letter A, followed by a plain 2. Expected bytes holding a zero need the s suffix to
  // keep their full length.
  for (const Case& c : {
           Case{"plain text", "plain text"},
           Case{"\\r\\n\\t\\a\\b\\f\\v\\e", "\r\n\t\a\b\f\v\x1b"},
           Case{"\\\\ \\\" \\' \\?", "\\ \" ' ?"},
           Case{"\\x41\\x4a\\xff\\x7", "AJ\xff\x07"},
           Case{"\\x414", "A4"},  // two hex digits at most
           Case{"\\0\\101\\1012", "\0AA2"s},
       }) {
    std::string bytes;
    std::string error;
    ASSERT_TRUE(DecodeEscapes(c.text, bytes, error)) << c.text << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  // In turn: nothing after the backslash, an unknown letter, \x without a hex digit, and octal
  // 400, which is 256 and does not fit in a byte.
  for (const char* bad : {"tail\\", "\\q", "\\xg", "\\400"}) {
    std::string bytes;
    std::string error;
    EXPECT_FALSE(DecodeEscapes(bad, bytes, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(EscapesTest, EncodingIsReadableAndDecodesBack) {
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }();
  EXPECT_EQ(EncodeEscapes(":SYST:STAT?\r\n\\\x00\x01z"s), ":SYST:STAT?\\r\\n\\\\\\x00\\x01z");
  std::string back;
  std::string error;
  // One string with all 256 byte values also checks that an escape does not swallow the character
  // encoded after it.
  ASSERT_TRUE(DecodeEscapes(EncodeEscapes(all), back, error));
  EXPECT_EQ(back, all);
}

TEST(ScriptTest, ReadsSendsAndModesInTimeOrder) {
  // The lines stand out of time order, with two events at 1 s, to tell a stable sort from a plain
  // one: the mode line comes first in the text and has to stay ahead of the send.
  const ScriptParse script = ParseScript(
      "# a comment\r\n"
      "\n"
      "at 2.5 send  two blanks\\x20\r\n"
      "at 1 mode Holdover\n"
      "   at 1 send \\x00H\n"
      "at 0 send\n");
  ASSERT_EQ(script.error, "");
  // Stops the test on a wrong count, because the checks below index into the events.
  ASSERT_EQ(script.events.size(), 4u);
  EXPECT_EQ(script.events[0].at_ns, 0u);
  EXPECT_EQ(script.events[0].bytes, "");
  EXPECT_EQ(script.events[1].kind, ScriptEvent::Kind::kMode);
  EXPECT_EQ(script.events[1].phase, Phase::kHoldover);
  EXPECT_EQ(script.events[2].bytes, "\0H"s) << "same time: file order";
  EXPECT_EQ(script.events[3].at_ns, 2'500'000'000u);
  // Of the two blanks after "send" the first is the separator and the second belongs to the bytes;
  // the last blank comes from \x20.
  EXPECT_EQ(script.events[3].bytes, " two blanks ");
}

TEST(ScriptTest, ReadsTheScenarioActions) {
  const ScriptParse script = ParseScript(
      "at 60 antenna off\n"
      "at 3600 antenna on\n"
      "at 7200 mode power-up\n"
      "at 7300 mode Stabilizing\n"
      "at 8000 silent\n"
      "at 8010.5 speak\n");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.events.size(), 6u);
  using Kind = ScriptEvent::Kind;
  EXPECT_EQ(script.events[0].kind, Kind::kAntenna);
  EXPECT_FALSE(script.events[0].on);
  EXPECT_TRUE(script.events[1].on);
  // "power-up" is another name for warming, and the "Stabilizing" below is accepted in spite of
  // its capital and its z.
  EXPECT_EQ(script.events[2].phase, Phase::kWarming);
  EXPECT_EQ(script.events[3].phase, Phase::kStabilising);
  EXPECT_EQ(script.events[4].kind, Kind::kSilent);
  EXPECT_TRUE(script.events[4].on);
  EXPECT_EQ(script.events[5].kind, Kind::kSilent);
  // "speak" has no kind of its own: it is kSilent with `on` false.
  EXPECT_FALSE(script.events[5].on);
  EXPECT_EQ(script.events[5].at_ns, 8'010'500'000'000u);
}

TEST(ScriptTest, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  for (const Case& c : {
           Case{"at 1 send ok\nsend x\n", "line 2: expected"},
           Case{"at -1 send x", "line 1: SECONDS"},
           Case{"at soon send x", "line 1: SECONDS"},
           Case{"at 1 sned x", "line 1: unknown action"},
           Case{"at 1 mode sleeping", "line 1: PHASE"},
           Case{"at 1 mode locked now", "line 1: PHASE"},
           Case{"at 1 antenna", "line 1: antenna takes on or off"},
           Case{"at 1 antenna up", "line 1: antenna takes on or off"},
           Case{"at 1 silent now", "line 1: silent takes nothing"},
           Case{"\n\nat 1 send \\q", "line 3: unknown escape"},
       }) {
    const ScriptParse script = ParseScript(c.text);
    EXPECT_TRUE(script.error.starts_with(c.error_start)) << c.text << " gave: " << script.error;
    EXPECT_TRUE(script.events.empty());
  }
}

}  // namespace
}  // namespace velk::receiver
