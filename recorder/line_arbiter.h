// LineArbiter: who holds the receiver's line besides velkd, one at a time. Velk through the
// shared pseudo-terminal and the clients of the line port ask alike; velkd itself always gives
// way (its query in flight finished first, which is the LineShare's part) and has the line
// whenever nobody else holds it.
//
// The first to ask while the line is free gets it. One who asks while another holds it waits
// its turn (in the order they asked, at most kMaxWaiting of them) or is refused, as the owner
// chose (--line-port-busy). The line passes to the next who waits only once it is free again
// (the holder gone, its last reply ended and the line quiet: the recorder says so), so nothing
// of one holder's conversation reaches the next. Plain state; the recorder tells it who comes
// and goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/config.h"

namespace velk::recorder {

enum class HolderKind { kVelkd, kVelk, kClient };

// "velkd", "velk", "tcp": the holder's name in the metrics' label and the dashboard's JSON.
std::string_view HolderName(HolderKind kind);

struct Claimant {
  HolderKind kind = HolderKind::kVelk;
  std::uint64_t id = 0;  // a client's own number (velk is always 0)
  std::string from;      // a client's address, "127.0.0.1:40312"; the share's path for velk
  friend bool operator==(const Claimant& a, const Claimant& b) {
    return a.kind == b.kind && a.id == b.id;
  }
};

class LineArbiter {
 public:
  static constexpr std::size_t kMaxWaiting = 4;

  enum class Verdict { kGranted, kWaiting, kRefused };

  explicit LineArbiter(WhenBusy busy) : busy_(busy) {}

  // `line_free`: velkd could hand the line over now (no one else's conversation still ends).
  Verdict Ask(const Claimant& who, bool line_free);
  // The holder or one who waits has gone; true when it was the holder.
  bool Leave(const Claimant& who);
  // The line is free again: the next who waits, if any, holds it now.
  std::optional<Claimant> GrantNext();

  const std::optional<Claimant>& holder() const { return holder_; }
  bool Holds(const Claimant& who) const { return holder_ && *holder_ == who; }
  bool Waiting(const Claimant& who) const;
  bool AnyWaiting() const { return !waiting_.empty(); }
  WhenBusy busy() const { return busy_; }

 private:
  const WhenBusy busy_;
  std::optional<Claimant> holder_;
  std::deque<Claimant> waiting_;
};

}  // namespace velk::recorder
