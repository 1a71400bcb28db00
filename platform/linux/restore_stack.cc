#include "platform/linux/restore_stack.h"

namespace velk {
namespace {

std::atomic<RestoreStack*> emergency_stack{nullptr};

}  // namespace

int RestoreStack::Push(Undo undo, void* context) noexcept {
  const int slot = size_.load();
  if (slot >= kCapacity) return -1;
  entries_[slot].undo = undo;
  entries_[slot].context = context;
  entries_[slot].armed.store(true);
  size_.store(slot + 1);
  return slot;
}

void RestoreStack::Drop(int slot) noexcept {
  if (slot >= 0 && slot < kCapacity) entries_[slot].armed.store(false);
}

void RestoreStack::RunAll() noexcept {
  for (int slot = size_.load() - 1; slot >= 0; --slot) {
    Entry& entry = entries_[slot];
    if (entry.armed.exchange(false)) entry.undo(entry.context);
  }
}

void SetEmergencyRestoreStack(RestoreStack* stack) noexcept {
  emergency_stack.store(stack);
}

RestoreStack* EmergencyRestoreStack() noexcept {
  return emergency_stack.load();
}

}  // namespace velk
