// What every program the tests start needs between fork and exec: argument vectors, a child
// with default signal handling, and a way to tell the parent why the exec never happened.
// Only calls that are safe after fork are made here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velk::harness {

// A null-terminated vector of pointers into `strings`, for execve.
inline std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Every signal to its default action and none blocked, whatever the test process had.
inline void ResetSignalsForExec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) sigaction(number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Sends errno to the parent through `report` and ends the child.
[[noreturn]] inline void FailToParent(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(report, &error, sizeof error);
  _exit(127);
}

// Forks a child that runs `child(report)`, which either execs or calls FailToParent(report).
// Returns the child's pid once the exec has happened; -1 with errno set when the pipe or the
// fork failed, or to the child's own error once the child that could not exec is reaped.
template <typename Child>
pid_t StartChild(Child&& child) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    child(report[1]);
    _exit(127);  // the child never comes back; this only satisfies the compiler's view
  }
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    errno = fork_error;
    return -1;
  }
  // The write end closes at the exec: nothing read means the program runs.
  int child_error = 0;
  ssize_t count;
  do {
    count = read(report[0], &child_error, sizeof child_error);
  } while (count < 0 && errno == EINTR);
  close(report[0]);
  if (count <= 0) return pid;
  int status = 0;
  waitpid(pid, &status, 0);
  errno = child_error;
  return -1;
}

// Starts `arguments` (the program's path first) with standard input and output on /dev/null and
// standard error into `log_path`, made anew: the daemons that the tests run beside them. The
// argument vector is made before the fork, so the child only makes calls that are safe there.
inline pid_t StartLogged(std::vector<std::string> arguments, const std::string& log_path) {
  std::vector<char*> argv = PointersTo(arguments);
  return StartChild([&](int report) {
    ResetSignalsForExec();
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0) {
      FailToParent(report);
    }
    execv(argv[0], argv.data());
    FailToParent(report);
  });
}

}  // namespace velk::harness
