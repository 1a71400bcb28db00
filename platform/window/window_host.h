// What the window needs of the machine's host: the clock, and a place for the window's event
// queue in the waits. LinuxHost provides both (platform/window/window_front_end.cc); tests give
// a clock of their own.
#pragma once

#include <cstdint>
#include <functional>

namespace velk {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Nanoseconds on the monotonic clock.
  virtual std::uint64_t NowNs() = 0;
  // `pump` runs after every wake-up of a wait. Waits also wake when `fd` is readable if it is
  // one (>= 0), and otherwise sleep at most `max_sleep_ms` at a time. A null pump removes it.
  virtual void SetEventPump(std::function<void()> pump, int fd, int max_sleep_ms) = 0;
};

}  // namespace velk
