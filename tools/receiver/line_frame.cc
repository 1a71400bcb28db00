#include "tools/receiver/line_frame.h"

#include <bit>
#include <cctype>

namespace velk::receiver {
namespace {

bool SevenBit(LineFrame frame) {
  return frame.data_bits == 7;
}

// Bit 7 as a `receiver` frame puts it after seven data bits.
unsigned char EighthBit(unsigned char data, LineFrame receiver) {
  const int ones = std::popcount(static_cast<unsigned>(data & 0x7f));
  switch (receiver.parity) {
    case 'O':
      return ones % 2 == 0 ? 0x80 : 0;
    case 'E':
      return ones % 2 == 1 ? 0x80 : 0;
    default:
      return 0x80;  // the first stop bit: a mark
  }
}

}  // namespace

std::optional<LineFrame> ParseFrame(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  const LineFrame frame{text[0] - '0',
                        static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))),
                        text[2] - '0'};
  for (const LineFrame known : {k8N1, k7O1, LineFrame{7, 'E', 1}, LineFrame{7, 'N', 2}}) {
    if (frame == known) return frame;
  }
  return std::nullopt;
}

std::string FrameName(LineFrame frame) {
  return std::string{static_cast<char>('0' + frame.data_bits), frame.parity,
                     static_cast<char>('0' + frame.stop_bits)};
}

void FrameOutgoing(std::string& bytes, LineFrame receiver, LineFrame monitor) {
  if (!SevenBit(receiver)) return;
  for (char& c : bytes) {
    const auto data = static_cast<unsigned char>(c & 0x7f);
    c = static_cast<char>(receiver == monitor ? data : data | EighthBit(data, receiver));
  }
}

std::string FrameIncoming(std::string_view bytes, LineFrame receiver, LineFrame monitor) {
  if (!SevenBit(receiver)) return std::string(bytes);
  std::string taken;
  taken.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const auto data = static_cast<unsigned char>(byte & 0x7f);
    if (receiver != monitor && (byte & 0x80) != EighthBit(data, receiver)) continue;
    taken.push_back(static_cast<char>(data));
  }
  return taken;
}

}  // namespace velk::receiver
