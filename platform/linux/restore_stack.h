// The restore stack: everything the program takes from the machine at start (terminal settings,
// the alternate screen, signal handlers, the serial device's settings and lock) pushes its undo
// here. Every way out runs the stack once, newest first: the normal end, a signal, an uncaught
// exception, std::terminate, a fatal signal. Each undo must be safe to run from a signal handler
// (tcsetattr, ioctl, write, close, sigaction) and runs at most once.
//
// A thing taken whose undo finds no room could not be given back on an emergency way out, so a
// full stack is never ignored: Push is [[nodiscard]], and its callers stop the program at once
// with FailFull. An owner that gives the thing back itself drops its undo by what it pushed.
#pragma once

#include <array>
#include <atomic>

namespace velk {

class RestoreStack {
 public:
  using Undo = void (*)(void* context) noexcept;
  static constexpr int kCapacity = 16;

  RestoreStack() = default;
  RestoreStack(const RestoreStack&) = delete;
  RestoreStack& operator=(const RestoreStack&) = delete;
  ~RestoreStack() { RunAll(); }

  // Arms undo(context). False, and nothing is armed, when the stack is full.
  [[nodiscard]] bool Push(Undo undo, void* context) noexcept;
  // The owner has given the thing back itself: the newest armed undo(context) must not run any
  // more. Nothing happens when there is none.
  void Drop(Undo undo, void* context) noexcept;
  // Runs every undo still armed, newest first. Safe from a signal handler; later calls, and
  // calls that race with a running one, do nothing more.
  void RunAll() noexcept;
  // The way out when Push found no room: gives back what the stack holds, says so on standard
  // error and ends the process with status 1.
  [[noreturn]] void FailFull() noexcept;

 private:
  struct Entry {
    Undo undo = nullptr;
    void* context = nullptr;
    std::atomic<bool> armed{false};
  };
  std::array<Entry, kCapacity> entries_{};
  std::atomic<int> size_{0};
};

// The stack that the emergency paths (fatal signals, std::terminate) run. A signal handler has
// no other way to reach it; it is set once by the machine that owns the stack.
void SetEmergencyRestoreStack(RestoreStack* stack) noexcept;
RestoreStack* EmergencyRestoreStack() noexcept;

}  // namespace velk
