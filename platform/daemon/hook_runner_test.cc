#include "platform/daemon/hook_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace velk {
namespace {

using namespace std::chrono_literals;

// The log as the test reads it: every line with its priority.
class RecordingLog : public DaemonLog {
 public:
  void Write(LogPriority priority, std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("<" + std::to_string(static_cast<int>(priority)) + ">" + std::string(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool Has(std::string_view part) {
    for (const std::string& line : Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class HookRunnerTest : public ::testing::Test {
 protected:
  HookRunnerTest() {
    char pattern[] = "/tmp/velkd-hook-XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  ~HookRunnerTest() override { std::filesystem::remove_all(folder_); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Writes one line per argument, then the VELK_EVENT_ variables and HOME (velkd's own), then
  // "end"; a run that finds another still going notes it in "overlap".
  std::string Recorder() {
    return Script("record",
                  "mkdir \"$0.lock\" 2>/dev/null || echo overlap >> \"$0.overlap\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"arg=$a\"; done >> \"$0.out\"\n"
                  "env | grep -E '^(VELK_EVENT_|VELKD_TEST_OWN=)' | sort >> \"$0.out\"\n"
                  "sleep 0.01\n"
                  "echo end >> \"$0.out\"\n"
                  "rmdir \"$0.lock\"\n");
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The processes of group `group` that still run (zombies left for init to reap do not).
  static int LiveMembers(pid_t group) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      if (!std::getline(stat, text)) continue;
      // pid (comm) state ppid pgrp ...: comm may hold spaces, so read after the last ')'.
      std::istringstream fields(text.substr(text.rfind(')') + 1));
      char state = 0;
      pid_t parent = 0, pgrp = 0;
      fields >> state >> parent >> pgrp;
      if (pgrp == group && state != 'Z') ++live;
    }
    return live;
  }
  static void ExpectNoChildren() {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left (a zombie or running)";
    EXPECT_EQ(errno, ECHILD);
  }

  std::string folder_;
  RecordingLog log_;
};

TEST_F(HookRunnerTest, RunsTheProgramWithTheEventAsArgumentsAndEnvironment) {
  ::setenv("VELKD_TEST_OWN", "kept", 1);
  const std::string program = Recorder();
  {
    HookRunner runner(program, log_);
    runner.Deliver({{"holdover", "locked", "holdover", "In holdover; $(rm -rf /) `id` 'q\" ;"},
                    {{"VELK_EVENT_KIND", "holdover"},
                     {"VELK_EVENT_TEXT", "In holdover; $(id)"},
                     {"VELK_EVENT_BAD=NAME", "x"},
                     {"VELKD_TEST_OWN", "replaced"}}});
    runner.Deliver({{"lab", "line"}, {{"VELK_EVENT_KIND", "line-back"}}});
    ASSERT_TRUE(runner.WaitIdle(10s));
  }
  ::unsetenv("VELKD_TEST_OWN");
  EXPECT_EQ(
      Read(program + ".out"),
      "arg=holdover\narg=locked\narg=holdover\n"
      "arg=In holdover; $(rm -rf /) `id` 'q\" ;\n"
      "VELKD_TEST_OWN=replaced\nVELK_EVENT_KIND=holdover\nVELK_EVENT_TEXT=In holdover; $(id)\nend\n"
      "arg=lab\narg=line\nVELKD_TEST_OWN=kept\nVELK_EVENT_KIND=line-back\nend\n");
  EXPECT_TRUE(log_.Has("<6>event hook " + program + " (holdover): exited with status 0"));
  EXPECT_TRUE(log_.Has("<6>event hook " + program + " (line-back): exited with status 0"));
  ExpectNoChildren();
}

TEST_F(HookRunnerTest, ExitStatusAndSignalsAreLogged) {
  const std::string program = Script("fail", "[ \"$1\" = kill ] && kill -9 $$\nexit 3\n");
  {
    HookRunner runner(program, log_);
    runner.Deliver({{"status"}, {}});
    runner.Deliver({{"kill"}, {}});
    ASSERT_TRUE(runner.WaitIdle(10s));
  }
  EXPECT_TRUE(log_.Has("<4>event hook " + program + " (status): exited with status 3"));
  EXPECT_TRUE(log_.Has("<4>event hook " + program + " (kill): ended by signal 9 (SIGKILL)"));
  ExpectNoChildren();
}

TEST_F(HookRunnerTest, AMissingProgramIsLoggedAndTheNextEventStillRuns) {
  const std::string missing = folder_ + "/no-such-hook";
  {
    HookRunner runner(missing, log_);
    runner.Deliver({{"alarm"}, {}});
    ASSERT_TRUE(runner.WaitIdle(10s));
  }
  EXPECT_TRUE(log_.Has("<4>event hook " + missing + ": not an executable program"));
  EXPECT_TRUE(log_.Has("<3>event hook " + missing + " (alarm): cannot run: No such file"));
  // Not looked up on PATH: a bare name is a path in the current folder.
  RecordingLog bare_log;
  {
    HookRunner runner("sh", bare_log);
    runner.Deliver({{"alarm"}, {}});
    ASSERT_TRUE(runner.WaitIdle(10s));
  }
  EXPECT_TRUE(bare_log.Has("<3>event hook sh (alarm): cannot run: No such file"));
  ExpectNoChildren();
}

TEST_F(HookRunnerTest, AProgramThatOverstaysIsEnded) {
  // The first ends on SIGTERM; the second ignores it (and so does its sleep) and needs SIGKILL.
  const std::string program =
      Script("linger", "echo $$ >> \"$0.pids\"\n[ \"$1\" = stubborn ] && trap '' TERM\nsleep 60\n");
  HookLimits limits;
  limits.time_limit = 200ms;
  limits.term_grace = 200ms;
  {
    HookRunner runner(program, log_, limits);
    runner.Deliver({{"polite"}, {}});
    runner.Deliver({{"stubborn"}, {}});
    ASSERT_TRUE(runner.WaitIdle(20s));
  }
  const std::string polite = "event hook " + program + " (polite): ";
  const std::string stubborn = "event hook " + program + " (stubborn): ";
  EXPECT_TRUE(log_.Has("<4>" + polite + "still running after 200 ms; sent SIGTERM"));
  EXPECT_TRUE(log_.Has("<4>" + polite + "ended by signal 15 (SIGTERM)"));
  EXPECT_FALSE(log_.Has(polite + "still running 200 ms after SIGTERM"));
  EXPECT_TRUE(log_.Has("<4>" + stubborn + "still running 200 ms after SIGTERM; sent SIGKILL"));
  EXPECT_TRUE(log_.Has("<4>" + stubborn + "ended by signal 9 (SIGKILL)"));
  // The whole process group went: the sleeps too, not only the shells.
  std::ifstream pids(program + ".pids");
  int groups = 0;
  for (pid_t pid; pids >> pid; ++groups) EXPECT_EQ(LiveMembers(pid), 0) << "group " << pid;
  EXPECT_EQ(groups, 2);
  ExpectNoChildren();
}

TEST_F(HookRunnerTest, AFloodIsBoundedAndRunsOneAtATime) {
  // Each run waits for the gate, so the whole flood meets a busy runner.
  const std::string program =
      Script("gated",
             "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
             "mkdir \"$0.lock\" 2>/dev/null || echo overlap >> \"$0.overlap\"\n"
             "echo \"$1\" >> \"$0.out\"\n"
             "rmdir \"$0.lock\"\n");
  HookLimits limits;
  limits.queue_length = 4;
  constexpr int kEvents = 200;
  {
    HookRunner runner(program, log_, limits);
    for (int i = 0; i < kEvents; ++i) {
      runner.Deliver({{"event" + std::to_string(i)}, {{"VELK_EVENT_KIND", "flood"}}});
    }
    std::ofstream(program + ".go");
    ASSERT_TRUE(runner.WaitIdle(30s));
    runner.Deliver({{"after"}, {}});  // room again: taken and run
    ASSERT_TRUE(runner.WaitIdle(10s));
  }
  std::istringstream out(Read(program + ".out"));
  std::vector<std::string> ran;
  for (std::string line; std::getline(out, line);) ran.push_back(line);
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.back(), "after");
  ran.pop_back();
  // The queue's four in order, and a fifth (any later one) when the worker took the first
  // while the flood was still coming.
  ASSERT_GE(ran.size(), 4u);
  ASSERT_LE(ran.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ran[i], "event" + std::to_string(i));
  EXPECT_EQ(Read(program + ".overlap"), "") << "two runs at once";
  EXPECT_TRUE(log_.Has("<4>event hook " + program +
                       ": 4 events waiting; dropping events until there is room"));
  // Every dropped event is counted, in one line or (with a fifth run) two.
  std::size_t dropped = 0;
  const std::string counted = "<4>event hook " + program + ": ";
  for (const std::string& line : log_.Lines()) {
    if (line.starts_with(counted) && line.ends_with(" events dropped while the queue was full")) {
      dropped += std::stoul(line.substr(counted.size()));
    }
  }
  EXPECT_EQ(dropped, kEvents - ran.size());
  ExpectNoChildren();
}

TEST_F(HookRunnerTest, DestructionEndsARunAndDropsTheQueueBoundedly) {
  const std::string program = Script("slow", "echo $$ > \"$0.pid\"\nexec sleep 60\n");
  HookLimits limits;
  limits.stop_wait = 100ms;
  limits.term_grace = 100ms;
  {
    HookRunner runner(program, log_, limits);
    runner.Deliver({{"first"}, {}});
    runner.Deliver({{"second"}, {}});
    runner.Deliver({{"third"}, {}});
    while (Read(program + ".pid").empty()) ::usleep(1000);  // the first has begun
  }  // the default time limit is 30 s: only the stop wait can end this promptly
  EXPECT_TRUE(log_.Has("(first): still running as velkd stops; sent SIGTERM"));
  EXPECT_TRUE(log_.Has("(first): ended by signal 15 (SIGTERM)"));
  EXPECT_TRUE(log_.Has("<4>event hook " + program + ": stopping; 2 events not handed over"));
  EXPECT_FALSE(log_.Has("(second)"));
  ExpectNoChildren();
}

}  // namespace
}  // namespace velk
