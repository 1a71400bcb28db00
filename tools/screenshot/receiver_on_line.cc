#include "tools/screenshot/receiver_on_line.h"

#include <algorithm>
#include <string>

namespace velk {
namespace {

constexpr std::uint64_t kDefaultBitsPerSecond = 9600;
// Far more steps than any answer takes; a receiver that never quiets is cut off there.
constexpr int kMostSteps = 1'000'000;

}  // namespace

ReceiverOnLine::ReceiverOnLine(sim::SimSerialLine& line, receiver::SimulatorConfig config,
                               Answered answered)
    : line_(line), receiver_(std::move(config)), answered_(std::move(answered)) {
  line_.OnByteWritten([this](const sim::SentByte& sent) { Received(sent); });
}

void ReceiverOnLine::Received(const sim::SentByte& sent) {
  const std::uint64_t bits_per_second = line_.Speed() != 0 ? line_.Speed() : kDefaultBitsPerSecond;
  receiver_.Received(std::string(1, static_cast<char>(sent.byte)));
  std::uint64_t now = std::max(sent.ns, receiver_now_ns_);
  for (int step = 0; step < kMostSteps; ++step) {
    receiver_.Advance(now);
    const std::string_view bytes = receiver_.LineBytes(now, bits_per_second);
    if (!bytes.empty()) {
      line_.Deliver(now, bytes);
      receiver_.LineSent(bytes.size(), now, bits_per_second);
      quiet_from_ns_ = now;
    }
    const auto next = receiver_.NextWake(now, bits_per_second, false);
    if (!next) break;
    now = std::max(*next, now + (bytes.empty() ? 1 : 0));
  }
  receiver_now_ns_ = now;
  if (answered_) answered_(receiver_.Pages(), quiet_from_ns_);
}

}  // namespace velk
