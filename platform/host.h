// The host: the monotonic clock, the one place where the program waits, and end requests
// (signals, a standard output that has gone away).
//
// While the program waits (an idle main-loop pass, the pause of the paced sender, a redirected
// key read, the failure prompt) reception goes on: the host calls the background work, which
// moves received bytes into the port's buffer, as often as the device has something.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace velk {

// The port's background side: what the serial interrupt did on the machine the program was
// made for. `taking` tells whether the program is waiting for received bytes (it takes them as
// they come), or is held doing something else while they arrive behind its back.
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  virtual void Service(bool taking) = 0;
};

struct WaitRequest {
  std::optional<std::uint64_t> until_ns;  // return at this time at the latest
  bool keyboard = false;                  // return when a keystroke (or input byte) waits
  bool receive = false;                   // return when received bytes wait
  bool transmit_room = false;             // return when the device can take more output
};

class Host {
 public:
  virtual ~Host() = default;
  // Nanoseconds on the monotonic clock since the program started.
  virtual std::uint64_t NowNs() = 0;
  // Waits until one of the things asked for, the time limit, or an end request. May return
  // early; callers test again.
  virtual void Wait(const WaitRequest& request) = 0;
  // A signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) or a vanished standard output asks the program
  // to end as on Escape.
  virtual bool EndRequested() const = 0;
  // The port's background side, serviced at every wake-up; null to stop.
  virtual void SetBackground(BackgroundWork* work) = 0;
  // Gives back what was taken at start (terminal settings, signal handlers, the tick hook).
  // Runs once; later calls do nothing.
  virtual void GiveBackHooks() = 0;

  // The tick hook: a flag, raised beside the program once the clock has reached the time last
  // set, so that a check at every step of the program is one flag test instead of a clock
  // read. Setting a time lowers the flag until that time. A host without such a timer keeps
  // the flag raised; the program then reads the clock at every check.
  virtual void SetAlarm(std::uint64_t at_ns) { (void)at_ns; }
  const std::atomic<bool>& AlarmFlag() const { return alarm_; }

 protected:
  std::atomic<bool> alarm_{true};
};

}  // namespace velk
