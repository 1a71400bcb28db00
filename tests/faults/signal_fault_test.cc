// SIGTERM, SIGHUP and SIGINT at awkward moments: in the middle of a poll's paced send, while a
// burst of received bytes is being drawn, at the failure prompt, and while the monitor waits
// for a line that takes no more bytes. Each moment is found by a condition and then moved on
// by a seeded random delay (VELK_FAULT_SEED changes the seed). Afterwards the terminal's and
// the line's settings equal those from before the start, the normal screen is back with the
// cursor shown, and the process has ended with 0 (1 once a failure was reported).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "tests/faults/fault_support.h"

namespace velk::faults {
namespace {

using harness::DirectoryWithSettings;
using harness::SerialStandIn;
using harness::SessionOptions;
using harness::TempDirectory;
using harness::TerminalSession;
using harness::TerminalSettings;

enum class Moment { kPoll, kDrawing, kPrompt };

struct SignalCase {
  int signal;
  Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << "signal " << c.signal << ", moment " << static_cast<int>(c.moment);
}

const char* SignalName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGINT";
}

std::string NameOf(const testing::TestParamInfo<SignalCase>& info) {
  const char* moment = info.param.moment == Moment::kPoll      ? "DuringAPoll"
                       : info.param.moment == Moment::kDrawing ? "WhileDrawing"
                                                               : "AtTheFailurePrompt";
  return std::string(SignalName(info.param.signal)) + moment;
}

// The seed of a case: VELK_FAULT_SEED (or a fixed one) moved on by the case, so that every
// case has a random stream of its own and a failing run can be repeated.
unsigned SeedFor(int signal, int moment) {
  unsigned seed = 20241220;
  if (const char* given = std::getenv("VELK_FAULT_SEED")) {
    seed = static_cast<unsigned>(std::strtoul(given, nullptr, 0));
  }
  return seed + static_cast<unsigned>(signal) * 16 + static_cast<unsigned>(moment);
}

class Randomly {
 protected:
  void Seed(unsigned seed) {
    random_.seed(seed);
    testing::Test::RecordProperty("seed", static_cast<int>(seed));
  }

  // A random delay of up to `most`, so that the signal falls somewhere inside the moment.
  void Somewhere(milliseconds most) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(most.count()) * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(pick(random_)));
  }

  std::mt19937 random_;
};

class SignalAt : public testing::TestWithParam<SignalCase>, protected Randomly {
 protected:
  void SetUp() override { Seed(SeedFor(GetParam().signal, static_cast<int>(GetParam().moment))); }
};

TEST_P(SignalAt, GivesBackTheTerminalAndTheLine) {
  const SignalCase c = GetParam();
  // At 1200 bit/s each character of the query is followed by a 17 ms pause: the send lasts.
  const bool polls = c.moment == Moment::kPoll;
  TempDirectory directory =
      DirectoryWithSettings(SettingsFile(polls ? "1200" : "19200", polls ? "3" : "600"));
  SerialStandIn line(directory.Path());
  const TerminalSettings line_before = line.LineSettings();
  SessionOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  TerminalSession session(options);
  ASSERT_TRUE(line.WaitForReceived("*CLS\r"));
  ASSERT_TRUE(session.WaitFor(
      [](const harness::VirtualTerminal& screen) { return screen.AlternateScreen(); }));

  int expected_status = 0;
  switch (c.moment) {
    case Moment::kPoll:
      ASSERT_TRUE(line.WaitForReceived(":SY"));
      Somewhere(milliseconds{150});
      break;
    case Moment::kDrawing: {
      std::string burst;
      for (int i = 0; i < 40; ++i) burst += "burst line " + std::to_string(i) + "\r\n";
      std::uniform_int_distribution<std::size_t> cut(0, burst.size());
      PacedWrite(line, session, burst.substr(0, cut(random_)));
      line.Write(burst.substr(0, 64));  // not yet read: the next drain is under way
      break;
    }
    case Moment::kPrompt:
      line.HangUp();
      ASSERT_TRUE(session.WaitForText(kHitAnyKey)) << session.Screen().Text();
      Somewhere(milliseconds{100});
      expected_status = 1;
      break;
  }
  session.Signal(c.signal);
  EXPECT_EQ(session.WaitForExit(), ExitStatus::Exited(expected_status));
  EXPECT_EQ(session.Settings(), session.SettingsBeforeStart())
      << session.Settings().Describe() << " vs " << session.SettingsBeforeStart().Describe();
  EXPECT_FALSE(session.Screen().AlternateScreen());
  EXPECT_TRUE(session.Screen().CursorVisible());
  // A line that has hung up has no settings left to read.
  if (c.moment != Moment::kPrompt) {
    EXPECT_EQ(line.LineSettings(), line_before)
        << line.LineSettings().Describe() << " vs " << line_before.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalAt,
                         testing::ValuesIn(std::vector<SignalCase>{
                             {SIGTERM, Moment::kPoll},
                             {SIGHUP, Moment::kPoll},
                             {SIGINT, Moment::kPoll},
                             {SIGTERM, Moment::kDrawing},
                             {SIGHUP, Moment::kDrawing},
                             {SIGINT, Moment::kDrawing},
                             {SIGTERM, Moment::kPrompt},
                             {SIGHUP, Moment::kPrompt},
                             {SIGINT, Moment::kPrompt},
                         }),
                         NameOf);

// Keys from a redirected standard input go to a line whose receiver has stopped reading: once
// the line and the transmit buffer are full the monitor waits for room, with no time limit. A
// signal ends that wait, and the close does not wait for the line either.
class SignalWhileTheLineIsStuck : public testing::TestWithParam<int>, protected Randomly {
 protected:
  void SetUp() override { Seed(SeedFor(GetParam(), 15)); }
};

TEST_P(SignalWhileTheLineIsStuck, EndsTheWaitAndGivesBackTheLine) {
  TempDirectory directory = DirectoryWithSettings(SettingsFile("19200", "600"));
  SerialStandIn line(directory.Path());
  const TerminalSettings line_before = line.LineSettings();
  Pipe input;
  // More keys than the line's device, the transmit buffer and the pipe's reader together hold;
  // the pipe itself takes them all at once.
  const std::string keys(48 * 1024, 'k');
  fcntl(input.write.Get(), F_SETPIPE_SZ, 1 << 20);
  ASSERT_EQ(write(input.write.Get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));

  LaunchOptions options;
  options.argv = {MonitorPath()};
  options.working_directory = directory.Path();
  options.stdin_fd = input.read.Get();
  const std::string output_path = directory.PathOf("out.txt");
  UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  options.stdout_fd = output.Get();
  Process monitor(options);

  // Keys taken (the main loop runs), keys still waiting, and asleep: the monitor waits for
  // room on the line, since a key read finding a key never waits.
  const auto stuck = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!WaitUntilAsleepInPoll(monitor.Pid())) return false;
      int waiting = 0;
      if (ioctl(input.read.Get(), FIONREAD, &waiting) != 0 || waiting == 0) return false;
      if (static_cast<std::size_t>(waiting) < keys.size()) return true;
    }
    return false;
  };
  ASSERT_TRUE(stuck());
  Somewhere(milliseconds{50});
  monitor.Signal(GetParam());
  EXPECT_EQ(monitor.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(line.LineSettings(), line_before)
      << line.LineSettings().Describe() << " vs " << line_before.Describe();
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalWhileTheLineIsStuck,
                         testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& param_info) {
                           return std::string(SignalName(param_info.param));
                         });

}  // namespace
}  // namespace velk::faults
