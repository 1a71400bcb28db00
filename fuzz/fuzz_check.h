// What every fuzz target shares: a property that must hold, checked in every build type. A
// broken property aborts with its text, which libFuzzer reports as a crash and keeps the input
// that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velk::fuzz {

[[noreturn]] inline void Broken(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
  std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input read front to back, so that a seed file reads as what it feeds: a byte at a time,
// or a text of a given length (shorter at the end of the input). Past the end every byte is 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ == size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  std::string_view Text(std::size_t length) {
    const std::size_t taken = length < size_ - position_ ? length : size_ - position_;
    const std::string_view text = AsText(data_ + position_, taken);
    position_ += taken;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace velk::fuzz

#define VELK_FUZZ_CHECK(property)                                         \
  do {                                                                    \
    if (!(property)) ::velk::fuzz::Broken(#property, __FILE__, __LINE__); \
  } while (false)
