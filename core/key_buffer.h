// KeyBuffer: the keyboard's type-ahead buffer, a bounded queue of keystrokes, oldest first.
//
// Holds kCapacity keystrokes. A keystroke pushed into a full buffer is refused (lost), as the PC
// drops a key typed into a full buffer; a reader that can hold input back (a terminal read, say)
// should instead take no more input while Room() is short, so that nothing is lost.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "core/key_stroke.h"

namespace velk {

class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 256;

  // False, and the keystroke is dropped, when the buffer is full.
  bool Push(KeyStroke stroke) {
    if (size_ == kCapacity) return false;
    ring_[(head_ + size_) % kCapacity] = stroke;
    ++size_;
    return true;
  }
  std::optional<KeyStroke> Pop() {
    if (size_ == 0) return std::nullopt;
    const KeyStroke stroke = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --size_;
    return stroke;
  }
  void Clear() { head_ = size_ = 0; }
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }
  std::size_t Room() const { return kCapacity - size_; }

 private:
  std::array<KeyStroke, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace velk
