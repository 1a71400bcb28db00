// The Linux host: CLOCK_MONOTONIC, the one poll() in which the program waits, and the signals.
//
// A wait sleeps in poll() on the serial device, standard input, and a self-pipe that the signal
// handlers write to, with a time limit from the caller (the next expiry of the poll timer, the
// end of a pause) and the key decoder's escape deadline; so a quiet line costs no CPU and every
// event is seen at once. After every wake-up the port's background side runs.
//
// SIGTERM, SIGHUP, SIGINT and SIGQUIT ask the program to end as on Escape; a second one while
// the program is ending runs the restore stack and exits at once. SIGWINCH and SIGCONT repaint.
// SIGPIPE is ignored. SIGALRM carries the tick hook: a one-shot timer set for the poll timer's
// next expiry raises the alarm flag, so the checks between steps cost a flag test. Every
// handler taken, and the timer, is given back through the restore stack.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/host.h"
#include "platform/linux/restore_stack.h"

namespace velk {

class LinuxHost final : public Host {
 public:
  explicit LinuxHost(RestoreStack& restore);
  ~LinuxHost() override;
  LinuxHost(const LinuxHost&) = delete;
  LinuxHost& operator=(const LinuxHost&) = delete;

  std::uint64_t NowNs() override;
  void Wait(const WaitRequest& request) override;
  bool EndRequested() const override;
  void SetBackground(BackgroundWork* work) override { background_ = work; }
  void GiveBackHooks() override;
  // A one-shot CLOCK_MONOTONIC timer whose signal raises the alarm flag.
  void SetAlarm(std::uint64_t at_ns) override;

  // The serial device's descriptor, -1 when there is none (or it has gone away).
  void WatchSerial(int fd) { serial_fd_ = fd; }
  // Standard input, and when the key decoder must hear of the time passing.
  void SetKeyboard(int fd, std::function<std::optional<std::uint64_t>()> deadline_ns);
  // True once after a wait that polled the keyboard and found nothing there: the keyboard's
  // next look for input may be left out, since a key typed since ends the next wait at once.
  // Spares a system call between a received byte's drawing and the next sleep.
  bool TakeKeyboardQuiet() { return std::exchange(keyboard_quiet_, false); }
  // Called after a SIGWINCH or SIGCONT, from the next wait.
  void SetResizeHandler(std::function<void()> handler) { on_resize_ = std::move(handler); }
  // Tells whether the console has gone away: standard output's reader closed, the terminal
  // hung up.
  void SetConsoleGone(std::function<bool()> gone) { console_gone_ = std::move(gone); }
  // Runs a repaint now if a resize has been signalled since the last one.
  void HandleResize();
  // Another source of events, looked at after every wake-up (a window's event queue): waits
  // also wake on `fd` when it is one, and otherwise sleep at most `max_sleep_ms` at a time.
  void SetEventPump(std::function<void()> pump, int fd, int max_sleep_ms);

 private:
  void DrainSignalPipe();

  RestoreStack& restore_;
  std::uint64_t start_ns_ = 0;
  BackgroundWork* background_ = nullptr;
  int serial_fd_ = -1;
  int keyboard_fd_ = -1;
  bool keyboard_quiet_ = false;
  std::function<std::optional<std::uint64_t>()> keyboard_deadline_;
  std::function<void()> on_resize_;
  std::function<bool()> console_gone_;
  std::function<void()> pump_;
  int pump_fd_ = -1;
  int pump_max_sleep_ms_ = -1;
  int pipe_read_ = -1;
  int pipe_write_ = -1;
};

}  // namespace velk
