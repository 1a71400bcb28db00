// The built velk-receiver, run as the monitor meets it: its line opened through the link it
// makes, set to 9600 raw, spoken to and closed. Every wait is bounded generously, and nothing is
// timed: pacing is proven on the fake clock elsewhere.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tty/unique_fd.h"
#include "tools/receiver/line_frame.h"
#include "tools/receiver/status_page.h"
#include "tools/receiver/unit_page.h"

extern char** environ;

namespace velk::receiver {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// The simulator as a child process, with --print-path; killed and reaped if a test leaves it.
class Receiver {
 public:
  explicit Receiver(const std::vector<std::string>& options) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    UniqueFd read_end(out[0]);
    UniqueFd write_end(out[1]);
    std::vector<std::string> args{VELK_RECEIVER_BINARY, "--print-path"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.Get(), STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    write_end.Reset();
    // The first line on its standard output is the line's path, once the line is ready.
    const auto deadline = Clock::now() + kPatience;
    char c = 0;
    while (pid_ > 0 && !path_.ends_with('\n')) {
      pollfd p{read_end.Get(), POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0 || ::read(read_end.Get(), &c, 1) != 1) {
        break;
      }
      path_.push_back(c);
    }
    if (path_.ends_with('\n')) path_.pop_back();
  }
  ~Receiver() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Path() const { return path_; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // Its exit status once it has ended; -1 when it does not end in time.
  int Wait(std::chrono::milliseconds patience = kPatience) {
    if (pid_ <= 0) return -1;
    // A descriptor that turns readable when the child ends (glibc 2.36's wrapper lacks C linkage).
    const UniqueFd child(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    pollfd p{child.Get(), POLLIN, 0};
    const int timeout = static_cast<int>(patience.count());
    int status = 0;
    if (!child.Valid() || ::poll(&p, 1, timeout) != 1 || ::waitpid(pid_, &status, 0) != pid_) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// The monitor's side: the line opened and set as the monitor sets it (8N1, or 7O1).
UniqueFd OpenLine(const std::string& path, bool seven_odd = false) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios t{};
  if (fd.Valid() && ::tcgetattr(fd.Get(), &t) == 0) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (seven_odd) {
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
      t.c_cflag |= CS7 | PARENB | PARODD;
    }
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd.Get(), TCSANOW, &t);
  }
  return fd;
}

void Send(const UniqueFd& line, std::string_view bytes) {
  ASSERT_EQ(::write(line.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct Reading {
  std::string bytes;
  bool hung_up = false;  // the line read EIO: the other side closed
};

// Reads until `bytes` ends with `end`, the line hangs up or patience runs out.
Reading ReadUntil(const UniqueFd& line, std::string_view end) {
  Reading r;
  const auto deadline = Clock::now() + kPatience;
  while (!r.bytes.ends_with(end) && Clock::now() < deadline) {
    pollfd p{line.Get(), POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(line.Get(), buffer, sizeof buffer);
    if (n > 0) {
      r.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      r.hung_up = true;
      break;
    }
  }
  return r;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velk-receiver-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ProgramTest, AnswersOnItsLineAndWithExitOnCloseEndsWhenTheMonitorCloses) {
  const auto link = dir_ / "COM1";
  const auto log = dir_ / "received.log";
  Receiver receiver({"--link", dir_.string(), "--seed", "3", "--start-time", "2024-03-15T12:00:00",
                     "--log", log.string(), "--exit-on-close"});
  ASSERT_FALSE(receiver.Path().empty());
  ASSERT_EQ(std::filesystem::read_symlink(link), receiver.Path());
  {
    const UniqueFd line = OpenLine(link.string());
    ASSERT_TRUE(line.Valid());
    Send(line, "*CLS\r");
    EXPECT_EQ(ReadUntil(line, "scpi > ").bytes, "*CLS\r\nscpi > ");

    Send(line, ":SYST:STAT?\r");
    const std::string reply = ReadUntil(line, "\r\nscpi > ").bytes;
    ASSERT_TRUE(reply.starts_with(":SYST:STAT?\r\n")) << reply;
    ASSERT_TRUE(reply.ends_with("\r\nscpi > ")) << reply;
    std::istringstream page(reply.substr(13, reply.size() - 13 - 7));
    std::vector<std::string> lines;
    for (std::string text; std::getline(page, text, '\n');) lines.push_back(text);
    ASSERT_EQ(lines.size(), kUnitPageLines);
    for (const std::string& text : lines) {
      EXPECT_LE(text.size(), kPageWidth + 1) << "79 characters at most, and CR: [" << text << "]";
      EXPECT_TRUE(text.ends_with('\r')) << text;
    }
    EXPECT_NE(reply.find("UTC      12:00:0"), std::string::npos);
  }
  // The monitor has closed the line: the simulator ends and takes its link away.
  EXPECT_EQ(receiver.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find(" *CLS\\r\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(":SYST:STAT?\\r"), std::string::npos) << logged;
}

TEST_F(ProgramTest, HangsUpInTheMiddleOfThePage) {
  Receiver receiver({"--hangup-after-pages", "1", "--no-echo"});
  const UniqueFd line = OpenLine(receiver.Path());
  ASSERT_TRUE(line.Valid());
  Send(line, ":SYST:STAT?\r");
  const Reading reading = ReadUntil(line, "\r\nscpi > ");
  EXPECT_TRUE(reading.hung_up);
  EXPECT_EQ(reading.bytes.find(std::string(31, '-') + " Receiver Status"), 0u) << reading.bytes;
  EXPECT_EQ(reading.bytes.find("Self Test"), std::string::npos);
  EXPECT_EQ(receiver.Wait(), 0);
}

TEST_F(ProgramTest, ServesOneSessionAfterAnotherAndKeepsItsLink) {
  const auto link = dir_ / "COM1";
  Receiver receiver({"--link", dir_.string(), "--start-state", "holdover"});
  {
    const UniqueFd line = OpenLine(link.string());
    ASSERT_TRUE(line.Valid());
    Send(line, ":SYST:STAT?\r");
    ASSERT_NE(ReadUntil(line, "SYNCHRONIZATION").bytes.find(":SYST:STAT?"), std::string::npos);
  }  // closed in the middle of the page
  // Well past the second in which it would have ended after the close, it is still there.
  EXPECT_EQ(receiver.Wait(std::chrono::milliseconds(2500)), -1);
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  const UniqueFd line = OpenLine(link.string());
  ASSERT_TRUE(line.Valid());
  Send(line, ":LED:HOLD?\r");
  const std::string reply = ReadUntil(line, "1\r\nscpi > ").bytes;
  EXPECT_EQ(reply, ":LED:HOLD?\r\n1\r\nscpi > ") << "the new session starts clean";
  receiver.Signal(SIGTERM);
  EXPECT_EQ(receiver.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(ProgramTest, ScenarioOptionsReachTheReceiver) {
  Receiver receiver({"--no-echo", "--time-scale", "1000", "--antenna-off", "0", "--rollover",
                     "--leap-second", "+", "--start-time", "2024-03-15T12:00:00"});
  const UniqueFd line = OpenLine(receiver.Path());
  ASSERT_TRUE(line.Valid());
  Send(line, ":LED:HOLD?\r:PTIM:TCOD:FORM F2\r:PTIM:TCOD?\r");
  // The time code comes on the receiver's second, sent bare.
  std::string reply = ReadUntil(line, "\r\nscpi > ").bytes;
  while (reply.find("T2") == std::string::npos) {
    const Reading more = ReadUntil(line, "\r\nscpi > ");
    if (more.bytes.empty()) break;
    reply += more.bytes;
  }
  ASSERT_TRUE(reply.starts_with("1\r\nscpi > scpi > T22004073012")) << reply;
  EXPECT_EQ(reply[reply.find("T2") + 18], '+') << reply;
}

TEST_F(ProgramTest, A7O1ReceiverIsGarbledAt8N1AndClearAt7O1) {
  Receiver receiver({"--frame", "7O1", "--no-echo"});
  {
    const UniqueFd line = OpenLine(receiver.Path());
    // Of "*IDN?", only the characters passing the odd parity check arrive: "*I" is no command.
    Send(line, "*IDN?\r");
    std::string expected = "E-113> ";
    FrameOutgoing(expected, k7O1, k8N1);
    EXPECT_EQ(ReadUntil(line, expected).bytes, expected);
  }
  const UniqueFd line = OpenLine(receiver.Path(), true);
  Send(line, "*IDN?\r");
  // The prompt still shows the error the garbled command left.
  const std::string reply = ReadUntil(line, "\r\nE-113> ").bytes;
  EXPECT_TRUE(reply.starts_with("HEWLETT-PACKARD,Z3801A,")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\nE-113> ")) << reply;
  for (const char c : reply) EXPECT_EQ(c & 0x80, 0) << "seven bits, nothing garbled";
}

// A Z3805A sends its identity and a prompt each time the line is opened, and loses the first
// command after that; it echoes nothing, and the end of a command can be LF alone.
TEST_F(ProgramTest, AZ3805AGreetsEachSessionAndLosesItsFirstCommand) {
  const auto link = dir_ / "COM1";
  Receiver receiver({"--link", dir_.string(), "--model", "z3805a", "--seed", "2931"});
  for (int session = 0; session < 2; ++session) {
    const UniqueFd line = OpenLine(link.string());
    ASSERT_TRUE(line.Valid());
    // The error queue outlives the session: the second greeting's prompt tells the first's -362.
    const std::string prompt = session == 0 ? "scpi > " : "E-362> ";
    EXPECT_EQ(ReadUntil(line, prompt).bytes, "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\n" + prompt)
        << session;
    Send(line, "*IDN?\n");
    EXPECT_EQ(ReadUntil(line, "E-362> ").bytes, "E-362> ");
    Send(line, "*IDN?\n");
    EXPECT_EQ(ReadUntil(line, "\r\nE-362> ").bytes,
              "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\nE-362> ");
  }
  receiver.Signal(SIGTERM);
  EXPECT_EQ(receiver.Wait(), 0);
}

TEST_F(ProgramTest, EndsOnSigtermAndRemovesItsLink) {
  Receiver receiver({"--link", dir_.string(), "--name", "GPS"});
  ASSERT_TRUE(std::filesystem::is_symlink(dir_ / "GPS"));
  receiver.Signal(SIGTERM);
  EXPECT_EQ(receiver.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "GPS")));
}

TEST_F(ProgramTest, LeavesAnExistingNameAlone) {
  std::ofstream(dir_ / "COM1") << "mine";
  Receiver receiver({"--link", dir_.string()});
  EXPECT_EQ(receiver.Wait(), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "COM1"));
}

}  // namespace
}  // namespace velk::receiver
