// Keys typed at the monitor's terminal, as the receiver's line sees them: the bytes of a PC
// keyboard for each key the terminal sends, nothing for a key without a code, Escape as the
// end; and a redirected standard input, each byte of it a key, the end of it the end of the
// run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

using namespace std::string_literals;

struct KeyCase {
  std::string_view key;
  std::string typed;  // what the terminal sends for the key
  std::string sent;   // what reaches the line
};

// Each key is followed by a plain character at once, so that the line shows where the key's
// bytes end (and that a key which sends nothing is not merely late).
constexpr char kMarker = '.';

TEST(Keys, EachKeyReachesTheLineAsThePcKeyboardBytes) {
  const KeyCase cases[] = {
      {"a", "a", "a"},
      {"Enter", "\r", "\r"},
      {"Backspace (DEL)", "\x7f", "\x08"},
      {"Tab", "\t", "\t"},
      {"Ctrl-C", "\x03", "\x03"},
      {"Up", "\x1b[A", "\0\x48"s},
      {"F1", "\x1bOP", "\0\x3b"s},
      {"Ctrl-Left", "\x1b[1;5D", "\0\x73"s},
      {"Alt-x", "\x1bx", "\0\x2d"s},
      {"e acute in UTF-8", "\xc3\xa9", "\x82"},
  };
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    run.line.ClearReceived();
    run.session.Send(c.typed + kMarker);
    ASSERT_TRUE(run.line.WaitForReceived(std::string(1, kMarker)));
    EXPECT_EQ(run.line.Received(), c.sent + kMarker);
  }
  // Ctrl-C went to the line like any other key and ended nothing.
  EXPECT_TRUE(run.session.Running());
}

// A key that gives no bytes (a scan code a PC keyboard does not deliver, or a character whose
// code is swallowed) is taken and gone; the key typed right after it goes out at once, with
// nothing else arriving to wake the monitor.
TEST(Keys, AKeyWithoutBytesSendsNothingAndTheNextKeyStillGoesOut) {
  const KeyCase cases[] = {
      {"Ctrl-Up", "\x1b[1;5A", ""},
      {"superscript two (code FDh)", "\xc2\xb2", ""},
  };
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    run.line.ClearReceived();
    run.session.Send(c.typed + kMarker);
    ASSERT_TRUE(run.line.WaitForReceived(std::string(1, kMarker)));
    EXPECT_EQ(run.line.Received(), c.sent + kMarker);
  }
}

TEST(Keys, KeysTypedBeforeTheStartGoOutOnceItRuns) {
  TempDirectory directory = harness::DirectoryWithSettings(SettingsFile(kNoPollSoon));
  SerialStandIn line(directory.Path());
  SessionOptions options = MonitorIn(directory);
  options.typed_ahead = "hi";
  TerminalSession session(options);
  ASSERT_TRUE(line.WaitForReceived("hi"));
  EXPECT_EQ(line.Received(), "*CLS\rhi");
}

TEST(Keys, EscapeAloneEndsTheRunAndGoesNowhere) {
  MonitorRun run(SettingsFile(kNoPollSoon));
  ASSERT_TRUE(run.WaitForStartUp());
  run.session.Send("\x1b");
  EXPECT_EQ(run.session.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(run.line.Received(), "");
  const TerminalSettings after = run.session.Settings();
  EXPECT_EQ(after, run.session.SettingsBeforeStart())
      << after.Describe() << " vs " << run.session.SettingsBeforeStart().Describe();
}

struct RedirectedCase {
  std::string_view name;
  std::string script;  // $0 is the monitor
  bool output_to_file;
};

TEST(Keys, RedirectedInputIsSentByteForByteAndItsEndEndsTheRun) {
  const RedirectedCase cases[] = {
      {"input from a pipe, output on the terminal", "printf 'ab\\r' | \"$0\"", false},
      {"input and output redirected", "printf 'ab\\r' | \"$0\" > screen.txt", true},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory = harness::DirectoryWithSettings(SettingsFile(kNoPollSoon));
    SerialStandIn line(directory.Path());
    TerminalSession session(ShellWithMonitor(directory, c.script));
    EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(0));
    EXPECT_EQ(line.Received(), "*CLS\rab\r");
    EXPECT_TRUE(TerminalGivenBack(session));
    if (c.output_to_file) {
      // The screen's text went to the file instead, lines ended by CR LF.
      const std::string text = ReadWholeFile(directory.PathOf("screen.txt"));
      EXPECT_NE(text.find("\r\n  Set for HP at 9600 on COM1\r\n"), std::string::npos) << text;
      EXPECT_EQ(session.Output().find("Set for"), std::string::npos);
    } else {
      // Drawn on the terminal (on its alternate screen, gone again now).
      EXPECT_NE(session.Output().find("Set for HP at 9600 on COM1"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velk::e2e
