// The signals that end the monitor while it runs: each ends it as Escape does, with status 0,
// the terminal and the line given back. (A signal at the failure prompt is with the failures.)
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

TEST(Signals, AnEndSignalInTheMainLoopEndsTheRunAsEscapeDoes) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    MonitorRun run(SettingsFile(kNoPollSoon));
    ASSERT_TRUE(run.WaitForStartUp());
    run.session.Signal(signal_number);
    EXPECT_EQ(run.session.WaitForExit(), ExitStatus::Exited(0));
    EXPECT_TRUE(TerminalGivenBack(run.session));
    EXPECT_EQ(run.line.LineSettings(), run.line_before_start);
    // No report: the normal screen is as the program left it at the start, cleared.
    EXPECT_EQ(run.session.Screen().Text().find_first_not_of('\n'), std::string::npos)
        << run.session.Screen().Text();
  }
}

}  // namespace
}  // namespace velk::e2e
