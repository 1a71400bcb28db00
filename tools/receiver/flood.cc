#include "tools/receiver/flood.h"

#include <cstdio>

namespace velk::receiver {
namespace {

// "FLOOD nnnnnnnn " and 47 more printable characters, then CR LF: 64 bytes a line.
constexpr std::string_view kFill = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijk";

}  // namespace

std::string_view Flood::Peek(std::size_t count) {
  while (pending_.size() < count) {
    char number[16];
    std::snprintf(number, sizeof number, "FLOOD %08llu ",
                  static_cast<unsigned long long>(++line_number_ % 100000000ULL));
    pending_ += number;
    pending_ += kFill;
    pending_ += "\r\n";
  }
  return std::string_view(pending_).substr(0, count);
}

void Flood::Consume(std::size_t count) {
  pending_.erase(0, count);
}

}  // namespace velk::receiver
