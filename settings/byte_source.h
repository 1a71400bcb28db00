// ByteSource: the settings file as a stream of bytes with one byte of look-ahead, read from the
// file in fixed chunks so that memory stays the same however large the file is. A Ctrl-Z
// (code 26) is the end of the file: nothing after it is read. A read that fails raises the
// error of its condition at the location of the item being read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "failure/failure_location.h"
#include "platform/files.h"

namespace velk {

class ByteSource {
 public:
  static constexpr std::size_t kChunkSize = 4096;
  static constexpr int kEnd = -1;  // the end of the file, or a Ctrl-Z
  static constexpr std::uint8_t kCtrlZ = 26;

  explicit ByteSource(InputFile& file) : file_(file) {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte without taking it, or kEnd.
  int Peek(FailureLocation where) {
    if (position_ == size_ && !Fill(where)) return kEnd;
    return chunk_[position_];
  }
  // Takes the byte that Peek showed; nothing at the end.
  void Advance() {
    if (position_ < size_) ++position_;
  }

 private:
  bool Fill(FailureLocation where);

  InputFile& file_;
  std::array<std::uint8_t, kChunkSize> chunk_{};
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
};

}  // namespace velk
