#include "platform/linux/restore_stack.h"

#include <unistd.h>

#include <string_view>

namespace velk {
namespace {

std::atomic<RestoreStack*> emergency_stack{nullptr};

}  // namespace

bool RestoreStack::Push(Undo undo, void* context) noexcept {
  const int slot = size_.load();
  if (slot >= kCapacity) return false;
  entries_[slot].undo = undo;
  entries_[slot].context = context;
  entries_[slot].armed.store(true);
  size_.store(slot + 1);
  return true;
}

void RestoreStack::Drop(Undo undo, void* context) noexcept {
  const int size = size_.load();
  for (int slot = size - 1; slot >= 0; --slot) {
    Entry& entry = entries_[slot];
    if (entry.undo != undo || entry.context != context || !entry.armed.load()) continue;
    entry.armed.store(false);
    // Disarmed entries on top are free again, so that a thing taken and given back over and
    // over (a port opened afresh) never fills the stack.
    int top = size;
    while (top > 0 && !entries_[top - 1].armed.load()) --top;
    size_.store(top);
    return;
  }
}

void RestoreStack::RunAll() noexcept {
  for (int slot = size_.load() - 1; slot >= 0; --slot) {
    Entry& entry = entries_[slot];
    if (entry.armed.exchange(false)) entry.undo(entry.context);
  }
}

void RestoreStack::FailFull() noexcept {
  RunAll();
  constexpr std::string_view kMessage = "velk: the restore stack is full\n";
  [[maybe_unused]] const ssize_t n = ::write(2, kMessage.data(), kMessage.size());
  ::_exit(1);
}

void SetEmergencyRestoreStack(RestoreStack* stack) noexcept {
  emergency_stack.store(stack);
}

RestoreStack* EmergencyRestoreStack() noexcept {
  return emergency_stack.load();
}

}  // namespace velk
