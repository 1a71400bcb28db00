// A receiver that sends everything a terminal could act on: every byte value, lines far longer
// than the screen with no line end, FF, BEL, TAB, VT and 28-31, and whole escape sequences
// (cursor moves, clears, modes, a full reset, window titles, OSC 52 clipboard writes, DCS
// strings, device status and attribute requests that make a terminal answer), in 7-bit and
// 8-bit forms. What reaches the user's terminal must be the monitor's own drawing only: no
// title, no OSC or DCS string, no answer from the terminal, the cursor hidden from the start
// of the drawing to its end, one bell per BEL, and every received byte shown as its glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::SessionOptions;
using harness::TempDirectory;
using harness::TerminalSession;
using harness::VirtualTerminal;

std::string EveryByte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Sequences a terminal acts on, each of which the monitor must show as glyphs instead.
const std::vector<std::string> kSequences = {
    "\x1b[2J",
    "\x1b[H",
    "\x1b[10;10H",
    "\x1b[5A",
    "\x1b[?25h",
    "\x1b[?1049l",
    "\x1b[?1000h",
    "\x1b[?2004h",
    "\x1b[1;31m",
    "\x1b[38;2;255;0;0m",
    "\x1b"
    "c",  // a full reset
    "\x1b]0;owned\x07",
    "\x1b]2;owned\x1b\\",
    "\x1b]52;c;b3duZWQ=\x07",
    "\x1b]52;p;?\x07",
    "\x1b]10;?\x07",
    "\x1b]4;1;rgb:ff/00/00\x1b\\",
    "\x1bP$qm\x1b\\",
    "\x1bPq#0;2;0;0;0\x1b\\",
    "\x1bP+q544e\x1b\\",
    "\x1b[5n",
    "\x1b[6n",
    "\x1b[c",
    "\x1b[>c",
    "\x1b[=c",
    "\x1b"
    "Z",
    "\x1b[18t",
    "\x1b[21t",
    "\x1b[?6n",
    "\x1b[x",
    // The same requests with 8-bit introducers (CSI 9Bh, OSC 9Dh, DCS 90h, ST 9Ch), raw and in
    // UTF-8.
    "\x9b"
    "6n",
    "\x9d"
    "0;owned\x9c",
    "\x90$qm\x9c",
    "\xc2\x9b"
    "6n",
    "\xc2\x9d"
    "0;owned\xc2\x9c",
};

std::string HostileStream() {
  std::string stream = EveryByte() + EveryByte();
  std::string long_line;
  for (int i = 0; i < 3000; ++i) long_line.push_back(static_cast<char>('A' + i % 26));
  stream += long_line;
  stream += "\f\a\t\v\x1c\x1d\x1e\x1f\t\t\x1f\x1f\x1f\x1c";
  for (const std::string& sequence : kSequences) stream += sequence + "\r\n";
  stream += long_line;
  return stream;
}

// The last line: its bytes and the glyph each must show as (code page 437; NUL is a blank).
struct Glyph {
  unsigned char byte;
  char32_t shown;
};
constexpr Glyph kLastLine[] = {
    {'E', U'E'},       {'N', U'N'},       {'D', U'D'},       {1, U'\u263A'},    {2, U'\u263B'},
    {3, U'\u2665'},    {6, U'\u2660'},    {8, U'\u25D8'},    {14, U'\u266B'},   {16, U'\u25BA'},
    {19, U'\u203C'},   {24, U'\u2191'},   {26, U'\u2192'},   {27, U'\u2190'},   {127, U'\u2302'},
    {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0x9D, U'\u00A5'}, {0xB0, U'\u2591'}, {0xDB, U'\u2588'},
    {0xE0, U'\u03B1'}, {0xFE, U'\u25A0'}, {'!', U'!'},
};

bool ShowsLastLine(const VirtualTerminal& screen) {
  for (std::size_t i = 0; i < std::size(kLastLine); ++i) {
    const std::u32string shown = screen.Cell(1, static_cast<int>(i) + 1).characters;
    if (shown != std::u32string(1, kLastLine[i].shown)) return false;
  }
  return true;
}

TEST(HostileBytes, OnlyTheMonitorsOwnDrawingReachesTheTerminal) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("19200", "600"));
  SerialStandIn line(directory.Path());
  SessionOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  TerminalSession session(options);
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
  line.ClearReceived();

  const std::string stream = HostileStream();
  PacedWrite(line, session, stream);
  PacedWrite(line, session, "\r\nMIDWAY");
  ASSERT_TRUE(session.WaitForText("MIDWAY")) << session.Screen().Text();
  // Output never reaches row 30, whatever the cursor moves asked for.
  EXPECT_EQ(harness::TrimRight(session.Screen().RowText(30)), "");
  EXPECT_FALSE(session.Screen().CursorVisible());
  EXPECT_TRUE(session.Screen().AlternateScreen());

  std::string last = "\f";
  for (const Glyph& glyph : kLastLine) last.push_back(static_cast<char>(glyph.byte));
  PacedWrite(line, session, last + "\r\n");
  ASSERT_TRUE(session.WaitFor(ShowsLastLine)) << session.Screen().Text();
  EXPECT_TRUE(session.Running());

  session.Send("\x1b");
  ASSERT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
  // No answer of the terminal reached the line as typed keys.
  EXPECT_EQ(line.Received(), "");

  TerminalWatch watch(30, 80);
  watch.Feed(session.Output());
  EXPECT_EQ(watch.TitleChanges(), 0);
  EXPECT_TRUE(watch.OscStrings().empty()) << watch.OscStrings().front();
  EXPECT_TRUE(watch.DcsStrings().empty()) << watch.DcsStrings().front();
  EXPECT_EQ(watch.UnknownCsi(), 0);
  EXPECT_EQ(watch.Answers(), "");
  EXPECT_EQ(watch.Bells(), std::count(stream.begin(), stream.end(), '\a'));
  EXPECT_EQ(watch.ModeChanges(),
            (std::vector<std::string>{"alternate on", "cursor off", "cursor on", "alternate off"}));
  EXPECT_EQ(session.Settings(), session.SettingsBeforeStart());
}

}  // namespace
}  // namespace velk::faults
