// ByteRing: a fixed ring of bytes, oldest first, that never allocates. The port keeps its
// receive and transmit buffers in two of them; a push onto a full ring is refused, so the caller
// decides what a lost byte means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velk {

template <std::size_t Capacity>
class ByteRing {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  std::size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == Capacity; }
  std::size_t Room() const { return Capacity - count_; }

  // False (and nothing stored) when the ring is full.
  bool Push(std::uint8_t byte) {
    if (Full()) return false;
    bytes_[(head_ + count_) % Capacity] = byte;
    ++count_;
    return true;
  }

  // The oldest byte; the ring must not be empty.
  std::uint8_t Pop() {
    const std::uint8_t byte = bytes_[head_];
    Drop(1);
    return byte;
  }

  // The oldest bytes that lie in one piece (all of them unless they wrap round the end).
  std::span<const std::uint8_t> Front() const {
    const std::size_t run = count_ < Capacity - head_ ? count_ : Capacity - head_;
    return std::span<const std::uint8_t>(bytes_.data() + head_, run);
  }

  // Forgets the `n` oldest bytes (at most Count()).
  void Drop(std::size_t n) {
    if (n > count_) n = count_;
    head_ = (head_ + n) % Capacity;
    count_ -= n;
  }

  void Clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  std::array<std::uint8_t, Capacity> bytes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace velk
