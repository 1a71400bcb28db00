#include "recorder/line_share.h"

#include <algorithm>

namespace velk::recorder {

LineShare::LineShare(ShareTiming timing) : timing_(timing) {}

void LineShare::SetHeld(bool held, bool session_busy, std::uint64_t now_ns) {
  if (held == held_) return;
  held_ = held;
  if (held) {
    // Velk came (perhaps back before the drain ended): velkd's query in flight ends first.
    // After velkd's own commands the receiver's line is a fresh one; back before the drain
    // ended, the line still holds what velk typed before, and the receiver reads on from it.
    if (phase_ == Phase::kOwn) {
      phase_ = session_busy ? Phase::kHandover : Phase::kShared;
      typed_.clear();
    }
    if (phase_ == Phase::kDraining) phase_ = Phase::kShared;
    last_activity_ns_ = now_ns;
    return;
  }
  // Velk has gone: nobody reads what waited for it.
  to_velk_.clear();
  if (phase_ == Phase::kHandover) {
    phase_ = Phase::kOwn;
    to_receiver_.clear();  // velk left before any of its bytes could go
    return;
  }
  if (phase_ == Phase::kShared) phase_ = Phase::kDraining;
  left_ns_ = now_ns;
  last_activity_ns_ = std::max(last_activity_ns_, now_ns);  // quiet from now on, at the least
}

void LineShare::FromVelk(std::span<const std::uint8_t> bytes, std::uint64_t now_ns) {
  if (!held_) {  // told before its bytes are handed over; without it, nobody is there
    dropped_ += bytes.size();
    return;
  }
  for (const std::uint8_t byte : bytes) {
    if (to_receiver_.size() >= kMaxToReceiver) {
      ++dropped_;
      continue;
    }
    to_receiver_.push_back(byte);
  }
  (void)now_ns;  // they go out paced from the last byte sent (ByteForReceiver)
}

void LineShare::FromReceiver(std::span<const std::uint8_t> bytes, std::uint64_t now_ns) {
  if (bytes.empty()) return;
  last_activity_ns_ = now_ns;
  framer_.Feed(bytes);
  TakeFramed();
  if (!held_) return;  // the answer to velk's last bytes after it left: nobody to show it to
  ToHolder(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void LineShare::ToHolder(std::string_view bytes) {
  const std::size_t room = kMaxToVelk - std::min(kMaxToVelk, to_velk_.size());
  const std::size_t taken = std::min(room, bytes.size());
  to_velk_.insert(to_velk_.end(), bytes.begin(), bytes.begin() + static_cast<long>(taken));
  dropped_ += bytes.size() - taken;
}

bool LineShare::ReadyForLine() const {
  return held_ && phase_ == Phase::kShared && to_receiver_.empty() && !line_waiting_ &&
         !page_asked_ && !framer_.Waiting();
}

void LineShare::SendLine(std::string_view bytes, std::string_view command,
                         std::optional<Query> spotted) {
  if (!ReadyForLine() || bytes.empty()) return;
  framer_.Expect(command);
  to_receiver_.insert(to_receiver_.end(), bytes.begin(), bytes.end());
  line_left_ = bytes.size();
  line_waiting_ = true;
  line_query_ = spotted;
}

void LineShare::TakeFramed() {
  if (!framer_.HasReply()) return;
  std::optional<status::FramedReply> reply = framer_.TakeReply();
  if (line_waiting_) {
    line_reply_ = LineReply{.spotted = line_query_, .reply = std::move(*reply)};
    line_waiting_ = false;
    return;
  }
  // A reply to a line that turned out not to be the page command is no page.
  if (page_asked_) page_ = std::move(reply);
  watching_ = false;
  page_asked_ = false;
}

void LineShare::Advance(bool session_busy, std::uint64_t now_ns) {
  if (phase_ == Phase::kHandover && !session_busy) {
    phase_ = Phase::kShared;
    next_byte_ns_ = now_ns;
  }
  if (ReplyDue() && now_ns >= last_activity_ns_ + timing_.reply_timeout_ns) {
    framer_.TimedOut();
    TakeFramed();
  }
  // A receiver that never falls quiet still gets velkd back after one reply's time.
  if (phase_ == Phase::kDraining && now_ns >= left_ns_ + timing_.reply_timeout_ns) {
    to_receiver_.clear();
    line_left_ = 0;
    framer_.TimedOut();
    TakeFramed();
    phase_ = Phase::kOwn;
  }
  if (phase_ == Phase::kDraining && to_receiver_.empty() && !page_asked_ && !line_waiting_ &&
      now_ns >= last_activity_ns_ + timing_.quiet_ns) {
    phase_ = Phase::kOwn;
    watching_ = false;
    typed_.clear();
  }
}

void LineShare::LineLost() {
  to_receiver_.clear();
  line_left_ = 0;
  framer_.LineLost();
  TakeFramed();
  watching_ = false;
  typed_.clear();
}

std::optional<std::uint8_t> LineShare::ByteForReceiver(std::uint64_t now_ns) const {
  if (!TakesReceiverBytes() || to_receiver_.empty() || now_ns < next_byte_ns_) return std::nullopt;
  return to_receiver_.front();
}

void LineShare::ByteSent(std::uint64_t now_ns) {
  if (to_receiver_.empty()) return;
  const std::uint8_t byte = to_receiver_.front();
  to_receiver_.pop_front();
  next_byte_ns_ = now_ns + timing_.pause_ns;
  last_activity_ns_ = now_ns;
  if (line_left_ == 0) {
    Watch(byte);
  } else if (--line_left_ == 0) {
    framer_.CommandSent();
  }
}

void LineShare::Watch(std::uint8_t byte) {
  if (byte == '\r') {
    if (watching_ && typed_ == kPageCommand) {
      page_asked_ = true;
      framer_.CommandSent();
    } else if (!page_asked_) {
      watching_ = false;
    }
    typed_.clear();
    return;
  }
  if (typed_.size() <= kPageCommand.size()) typed_.push_back(static_cast<char>(byte));
  // A line that starts as the page command does: its echo is looked for from here (the
  // receiver echoes each character as it comes). A page still on its way is not given up.
  if (typed_.size() == 1 && typed_[0] == kPageCommand[0] && !page_asked_) {
    framer_.Expect(kPageCommand);
    watching_ = true;
  }
}

void LineShare::VelkTook(std::size_t count) {
  to_velk_.erase(to_velk_.begin(),
                 to_velk_.begin() + static_cast<long>(std::min(count, to_velk_.size())));
}

std::optional<std::uint64_t> LineShare::NextWakeNs() const {
  std::optional<std::uint64_t> wake;
  auto take = [&wake](std::uint64_t at) { wake = wake ? std::min(*wake, at) : at; };
  if (TakesReceiverBytes() && !to_receiver_.empty()) take(next_byte_ns_);
  if (ReplyDue()) take(last_activity_ns_ + timing_.reply_timeout_ns);
  if (phase_ == Phase::kDraining) {
    take(left_ns_ + timing_.reply_timeout_ns);
    if (to_receiver_.empty() && !page_asked_ && !line_waiting_) {
      take(last_activity_ns_ + timing_.quiet_ns);
    }
  }
  return wake;
}

}  // namespace velk::recorder
