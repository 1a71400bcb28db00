#include "status/reply_framer.h"

namespace velk::status {

ReplyFramer::ReplyFramer() {}
void ReplyFramer::Expect(std::string_view command) {
  command_ = command;
  state_ = State::kEcho;
}
void ReplyFramer::Feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) Feed(byte);
}
void ReplyFramer::Feed(std::string_view bytes) {
  for (char byte : bytes) Feed(static_cast<std::uint8_t>(byte));
}
void ReplyFramer::Feed(std::uint8_t) {
  ++dropped_;
}
void ReplyFramer::TimedOut() {}
void ReplyFramer::LineLost() {}
std::optional<FramedReply> ReplyFramer::TakeReply() {
  return std::nullopt;
}

}  // namespace velk::status
