// For the window's tests: SDL's headless drivers (unless the run names others), a host whose
// clock the test moves and which keeps the event pump it is given, and a standard output that
// keeps what was written. The dummy video driver draws with SDL's software renderer and, unlike
// offscreen, loads no EGL driver, whose own leaks would drown the leak checker's report.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/output.h"
#include "platform/window/window_host.h"

namespace velk::window_test {

// Set before any test runs; an explicit choice in the environment is kept.
inline const bool kHeadless = [] {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

inline constexpr std::uint64_t kMs = 1'000'000;

class TestHost final : public WindowHost, public Host {
 public:
  static constexpr int kMostWaits = 10000;

  std::uint64_t NowNs() override { return now_ns; }
  void SetEventPump(std::function<void()> new_pump, int new_fd, int new_max_sleep_ms) override {
    pump = std::move(new_pump);
    fd = new_fd;
    max_sleep_ms = new_max_sleep_ms;
  }
  // A wait: the clock moves on by what the pump allows (or 1 ms), then the pump runs. A test
  // that waits for ever is cut short by an end request, as a signal would.
  void Wait(const WaitRequest&) override {
    if (++waits >= kMostWaits) end_requested = true;
    now_ns += (max_sleep_ms > 0 ? static_cast<std::uint64_t>(max_sleep_ms) : 1) * kMs;
    if (pump) pump();
  }
  bool EndRequested() const override { return end_requested; }
  void SetBackground(BackgroundWork*) override {}
  void GiveBackHooks() override {}

  std::uint64_t now_ns = 1000 * kMs;
  std::function<void()> pump;
  int fd = -1;
  int max_sleep_ms = -1;
  int waits = 0;
  bool end_requested = false;
};

class TestOutput final : public StandardOutput {
 public:
  explicit TestOutput(bool console = true) : console_(console) {}
  bool IsConsole() const override { return console_; }
  void Write(std::string_view bytes) override { written.append(bytes); }
  void Flush() override {}
  std::string written;

 private:
  bool console_;
};

}  // namespace velk::window_test
