// LineShare: one receiver line, two programs. While velk holds the shared line (velkd's
// pseudo-terminal), velkd sends nothing of its own: the query in flight is finished first and
// velk's bytes wait for it (never interleaved); then every byte velk writes goes to the receiver,
// paced as the receiver needs (at least two character times apart), and every byte the receiver
// sends goes to velk. The status pages velk asks for (":SYST:STAT?" and CR in its bytes) are
// framed from the receiver's bytes by status/'s ReplyFramer, for velkd to record like its own.
// When velk lets go, the share waits until the line is quiet (and a page on its way has ended)
// before velkd's own queries may start again.
//
// A line-port client (a peer monitor on TCP) holds the line the same way, but its bytes come as
// whole command lines (SendLine), one at a time: each line's reply is framed (its echo, its
// lines, its prompt) before the next may go, and handed back (TakeLineReply) with the query
// velkd knows it for, so that its figures are recorded too. A holder's own answers from velkd
// (a held-back command) join the receiver's bytes in order (ToHolder).
//
// Plain state on the caller's clock: the recorder tells it whether anyone holds the line, hands
// it the bytes from both sides, writes what it offers and waits until NextWakeNs. Both queues
// are bounded: bytes past them are dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/queries.h"
#include "status/reply_framer.h"

namespace velk::recorder {

inline constexpr std::string_view kPageCommand = ":SYST:STAT?";

struct ShareTiming {
  std::uint64_t pause_ns = 0;          // the least time between two bytes to the receiver
  std::uint64_t reply_timeout_ns = 0;  // a page not ended this long after the last byte is cut
  std::uint64_t quiet_ns = 0;          // after velk leaves: this long without a byte, then ours
};

class LineShare {
 public:
  static constexpr std::size_t kMaxToReceiver = 4096;  // velk types; it never sends much
  static constexpr std::size_t kMaxToVelk = 64 * 1024;

  enum class Phase {
    kOwn,       // velkd's own queries
    kHandover,  // velk holds the line; velkd's query in flight is being finished
    kShared,    // velk's bytes pass, the receiver's go to velk
    kDraining,  // velk has let go; its last bytes and the receiver's answer to them end
  };

  explicit LineShare(ShareTiming timing);

  // Whether velk holds the line now. `session_busy`: velkd's own query is still in flight.
  void SetHeld(bool held, bool session_busy, std::uint64_t now_ns);
  bool Held() const { return held_; }
  Phase phase() const { return phase_; }
  // velkd may start queries of its own only in kOwn.
  bool OwnQueriesAllowed() const { return phase_ == Phase::kOwn; }
  // The receiver's bytes are the share's (not velkd's session's).
  bool TakesReceiverBytes() const { return phase_ == Phase::kShared || phase_ == Phase::kDraining; }

  // Bytes velk wrote; they wait while velkd's own query ends.
  void FromVelk(std::span<const std::uint8_t> bytes, std::uint64_t now_ns);
  // Bytes from the receiver while TakesReceiverBytes.
  void FromReceiver(std::span<const std::uint8_t> bytes, std::uint64_t now_ns);
  // Time passing: the handover ends once velkd's session is idle, a page times out, a drain ends.
  void Advance(bool session_busy, std::uint64_t now_ns);
  // The receiver's line went: what waited for it is dropped, a page on its way is cut short.
  void LineLost();

  // The byte for the receiver now, if its time has come; ByteSent once it has gone.
  std::optional<std::uint8_t> ByteForReceiver(std::uint64_t now_ns) const;
  void ByteSent(std::uint64_t now_ns);
  // What is waiting for velk; VelkTook once it took `count` of them.
  std::span<const std::uint8_t> ForVelk() const { return {to_velk_.data(), to_velk_.size()}; }
  void VelkTook(std::size_t count);

  // A whole command line of a line-port client: `bytes` go to the receiver (the command and its
  // end), `command` is what its echo shows. Only when ReadyForLine.
  bool ReadyForLine() const;
  void SendLine(std::string_view bytes, std::string_view command, std::optional<Query> spotted);
  struct LineReply {
    std::optional<Query> spotted;
    status::FramedReply reply;
  };
  // The reply to the last line, once it has ended (complete, cut short or garbled).
  std::optional<LineReply> TakeLineReply() { return std::exchange(line_reply_, {}); }
  // velkd's own answer to the holder, after what the receiver said before it.
  void ToHolder(std::string_view bytes);

  // A status page velk asked for, framed (complete, cut short or garbled), once.
  std::optional<status::FramedReply> TakePage() { return std::exchange(page_, {}); }
  // When something is next due (a paced byte, a page's timeout, the drain's end); none if idle.
  std::optional<std::uint64_t> NextWakeNs() const;

  std::uint64_t Dropped() const { return dropped_; }

 private:
  void Watch(std::uint8_t byte);  // a byte velk's line carries to the receiver
  void TakeFramed();
  // A reply is awaited whose time can run out: a page velk asked for, a client's line once sent.
  bool ReplyDue() const { return page_asked_ || (line_waiting_ && line_left_ == 0); }

  ShareTiming timing_;
  Phase phase_ = Phase::kOwn;
  bool held_ = false;
  std::deque<std::uint8_t> to_receiver_;
  std::vector<std::uint8_t> to_velk_;
  std::uint64_t next_byte_ns_ = 0;
  std::uint64_t last_activity_ns_ = 0;  // the last byte either way
  std::uint64_t left_ns_ = 0;           // when velk let go

  // The page watch: velk's line so far (up to one byte past the command), whether the framer
  // waits for the page's echo, and whether a CR has ended the command.
  status::ReplyFramer framer_;
  std::string typed_;
  bool watching_ = false;
  bool page_asked_ = false;
  std::optional<status::FramedReply> page_;
  // A client's line on its way: its bytes still to go, its reply framed once they have gone.
  std::size_t line_left_ = 0;
  bool line_waiting_ = false;
  std::optional<Query> line_query_;
  std::optional<LineReply> line_reply_;
  std::uint64_t dropped_ = 0;
};

}  // namespace velk::recorder
