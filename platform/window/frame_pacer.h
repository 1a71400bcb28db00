// FramePacer: when the window shows a new frame. A change after a quiet spell shows at once (a
// key's echo, a page after the poll's pause); while changes keep coming (a page arriving byte by
// byte) frames follow each other no closer than kMinIntervalNs, and the last one is shown when
// its turn comes even if nothing changes after it. So a fast line costs 50 frames a second, not
// one per byte. Pure arithmetic on the caller's clock.
#pragma once

#include <cstdint>
#include <optional>

namespace velk {

class FramePacer {
 public:
  static constexpr std::uint64_t kMinIntervalNs = 20'000'000;

  // A frame may be shown at `now_ns`.
  bool MayShow(std::uint64_t now_ns) const {
    return !last_shown_ns_ || now_ns >= *last_shown_ns_ + kMinIntervalNs;
  }
  // When the next frame may be shown; nothing when it may be at once.
  std::optional<std::uint64_t> NextTurnNs(std::uint64_t now_ns) const {
    if (MayShow(now_ns)) return std::nullopt;
    return *last_shown_ns_ + kMinIntervalNs;
  }
  void Shown(std::uint64_t now_ns) { last_shown_ns_ = now_ns; }
  void Forget() { last_shown_ns_.reset(); }

 private:
  std::optional<std::uint64_t> last_shown_ns_;
};

}  // namespace velk
