// What every program the tests start needs between fork and exec: argument vectors, a child
// with default signal handling, and a way to tell the parent why the exec never happened.
// Only calls that are safe after fork are made here.
#pragma once

#include <signal.h>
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

}  // namespace velk::harness
