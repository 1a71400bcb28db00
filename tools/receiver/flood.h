// The flood: an endless stream of numbered printable lines, each ended by CR LF, for pushing the
// monitor past what its line and its receive buffer can take. Its pace is its own (bytes per
// second), whatever the line speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk::receiver {

class Flood {
 public:
  // At least `count` bytes of the stream, from where it stands.
  std::string_view Peek(std::size_t count);
  void Consume(std::size_t count);

 private:
  std::string pending_;
  std::uint64_t line_number_ = 0;
};

}  // namespace velk::receiver
