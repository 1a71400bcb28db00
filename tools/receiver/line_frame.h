// Character frames on the line (8N1, 7O1, 7E1, 7N2) and what a mismatch does to the bytes. A
// pseudo-terminal carries bytes, not bits, so the receiver's side plays the wire: when the
// monitor's line is set to another frame than the receiver's,
//  - a 7-bit receiver's characters reach it with the receiver's parity bit (or, for 7N2, the
//    first stop bit) in bit 7, as an 8N1 UART reads them: about half of them wrong;
//  - what the monitor sends reaches the receiver as seven data bits with bit 7 taken for the
//    parity (or stop) bit; a character whose bit fails the check is lost, as a receiver drops
//    characters with parity or framing errors.
// With the frames alike the bytes pass clean (seven bits for a 7-bit frame), and an 8N1
// receiver passes everything unchanged whatever the monitor set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::receiver {

struct LineFrame {
  int data_bits = 8;  // 7 or 8
  char parity = 'N';  // 'N', 'O' or 'E'
  int stop_bits = 1;  // 1 or 2
  bool operator==(const LineFrame&) const = default;
};

inline constexpr LineFrame k8N1{};
inline constexpr LineFrame k7O1{7, 'O', 1};

// "8N1", "7O1", "7E1", "7N2" (any case); nothing for other frames.
std::optional<LineFrame> ParseFrame(std::string_view text);
std::string FrameName(LineFrame frame);

// The receiver's bytes as the monitor reads them (the same length), changed in place.
void FrameOutgoing(std::string& bytes, LineFrame receiver, LineFrame monitor);
// The characters the receiver takes from what the monitor sent.
std::string FrameIncoming(std::string_view bytes, LineFrame receiver, LineFrame monitor);

}  // namespace velk::receiver
