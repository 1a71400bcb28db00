// make demo as a new user meets it: in a terminal too small for the monitor it says what to do
// and builds nothing; in one large enough it gets past that check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace velk::e2e {
namespace {

// make demo with its build folder in `directory`, so that nothing of the source tree's own
// build is touched.
SessionOptions MakeDemoIn(const TempDirectory& directory, int rows, int columns) {
  SessionOptions options = MonitorIn(directory, rows, columns);
  options.argv = {"/bin/sh", "-c", "exec make --no-print-directory -C \"$0\" demo BUILD=\"$1\"",
                  VELK_SOURCE_DIR, directory.PathOf("build")};
  return options;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

TEST(Demo, ATerminalTooSmallIsToldWhatToDoBeforeAnythingIsBuilt) {
  const struct {
    int rows;
    int columns;
    std::string_view says;
  } sizes[] = {
      {24, 80,
       "velk needs at least 80 x 30; this terminal is 80 x 24: enlarge the window and run "
       "make demo again"},
      {30, 79, "velk needs at least 80 x 30; this terminal is 79 x 30"},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    TempDirectory directory;
    TerminalSession session(MakeDemoIn(directory, size.rows, size.columns));
    const auto status = session.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->code, 0);
    EXPECT_NE(session.Output().find(size.says), std::string::npos) << session.Output();
    // Nothing configured, built or installed; no monitor run.
    EXPECT_FALSE(Exists(directory.PathOf("build"))) << session.Output();
    EXPECT_EQ(session.Output().find("cmake"), std::string::npos) << session.Output();
    EXPECT_EQ(session.Output().find("Illegal function call"), std::string::npos);
  }
}

TEST(Demo, ATerminalOfEightyByThirtyPassesTheCheck) {
  TempDirectory directory;
  SessionOptions options = MonitorIn(directory);
  options.argv = {"/bin/sh", "-c", "exec \"$0\"/tools/demo.sh --check-terminal", VELK_SOURCE_DIR};
  TerminalSession session(options);
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(0)) << session.Output();
  EXPECT_EQ(session.Output(), "");
}

}  // namespace
}  // namespace velk::e2e
