// The fault tests' own instruments, on known processes: Busy() tells a spinning process from
// one asleep, and the terminal watch sees what a hostile program asks of its terminal, so that
// the tests built on them can fail.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

TEST(FaultSupport, BusyTellsASpinningProcessFromASleepingOne) {
  LaunchOptions spinning;
  spinning.argv = {"/bin/sh", "-c", "while :; do :; done"};
  Process spinner(spinning);
  LaunchOptions sleeping;
  sleeping.argv = {"/bin/sleep", "30"};
  Process sleeper(sleeping);

  const std::optional<double> spinner_busy = Busy(spinner.Pid(), milliseconds{500});
  const std::optional<double> sleeper_busy = Busy(sleeper.Pid(), milliseconds{500});
  ASSERT_TRUE(spinner_busy && sleeper_busy);
  // On a shared, loaded machine a spinning shell gets well under a whole core (0.7 has been
  // seen); what matters is that the two are told apart by far.
  EXPECT_GT(*spinner_busy, 0.5);
  EXPECT_LT(*sleeper_busy, 0.1);
}

TEST(FaultSupport, TerminalWatchSeesTitlesStringsAnswersAndModes) {
  TerminalWatch watch(30, 80);
  watch.Feed("\x1b[?1049h\x1b[?25lplain\x1b]0;title\x07\x1b]52;c;eA==\x07");
  watch.Feed("\x1bPq#0\x1b\\\x1b[6n\x1b[c\a\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(watch.TitleChanges(), 2);  // OSC 0 sets the icon name and the title
  ASSERT_EQ(watch.OscStrings().size(), 1u);
  EXPECT_EQ(watch.OscStrings()[0], "52;c;eA==");
  EXPECT_EQ(watch.DcsStrings().size(), 1u);
  EXPECT_NE(watch.Answers().find("\x1b[1;"), std::string::npos) << watch.Answers();
  EXPECT_EQ(watch.Bells(), 1);
  EXPECT_EQ(watch.ModeChanges(),
            (std::vector<std::string>{"alternate on", "cursor off", "cursor on", "alternate off"}));
}

}  // namespace
}  // namespace velk::faults
