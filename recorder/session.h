// ReceiverSession: the conversation with the receiver on an open line, one query at a time.
//
// Each command goes out as velk sends its commands: one character at a time with a pause of at
// least two character times after each, then CR (no LF). The reply is framed by the status/
// ReplyFramer; a reply that has not ended `reply_timeout` after the last byte sent or received
// is cut short. After a reply whose prompt shows a queued error ("E-nnn> "), the errors are
// drained with :SYST:ERR? before the next query; a command the receiver dropped as it came
// (-362, which some units give the first command after the port opens) is asked once more after
// the drain. A query refused as unknown (-113) that older firmware spells otherwise is asked in
// that spelling, which is kept for the rest of the session; refused in both, it is not asked
// again until the line is opened anew. The identity is asked on connecting and then at the start of
// every poll until it is known. A poll whose query gets no answer at all (neither echo nor reply)
// is given up: a silent receiver costs one timeout per poll, not one per query.
//
// With time codes (velkd's --time-service) the T2 form is set after the identity at each
// connection, and the time code is asked on its own between polls (AskTimeCode) rather than in
// them: the receiver answers it on its own cadence, just before the 1 PPS its time names, so
// one in flight waits up to a second. Its reply is handed over with the clocks of the read that
// brought the reply's first byte (TakeTimeCode), and the latest code read stands in the polls'
// figures.
//
// The session holds no clock and calls nothing: the recorder hands it the time, the bytes that
// arrived and the line's fate, writes the byte it offers, and waits until NextWakeNs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recorder/poll_error.h"
#include "recorder/queries.h"
#include "status/replies.h"
#include "status/reply_framer.h"

namespace velk::recorder {

// The least pause after a character of a command at `bits_per_second`: two character times of
// 10 bits (2.1 ms at 9600 bit/s), as velk paces its commands.
constexpr std::uint64_t CommandPauseNs(unsigned bits_per_second) {
  return bits_per_second == 0 ? 0 : 20ULL * 1'000'000'000ULL / bits_per_second;
}

// The clocks of the read that brought a chunk of bytes (LineTransfer's).
struct LineStamp {
  std::int64_t utc_ns = 0;
  std::uint64_t monotonic_ns = 0;
};

// A time code reply asked apart from a poll.
struct TimeCodeReply {
  std::string line;  // the reply line; empty when the receiver refused the query
  LineStamp first_byte;
};

struct SessionTiming {
  std::uint64_t pause_ns = 0;          // after each character of a command
  std::uint64_t reply_timeout_ns = 0;  // since the last byte sent or received
};

// What one poll brought.
struct PollResult {
  PollReplies replies;
  std::optional<status::FramedReply> page;  // when the poll asked for it and anything came
  std::vector<status::SystemError> errors;  // drained from the receiver's queue
  std::vector<std::string> problems;        // replies that could not be read, and why
  std::vector<PollError> failures;          // one for each query that got no usable reply
  int complete_replies = 0;
  bool answered = true;  // false: a query got nothing at all and the poll was given up
};

class ReceiverSession {
 public:
  static constexpr int kMaxDrainedErrors = 8;  // per reply: a queue that never empties stops
  // The error a receiver queues for a command it dropped as it came (a framing error).
  static constexpr int kCommandDropped = -362;
  // The error for a command the receiver does not know.
  static constexpr int kUndefinedHeader = -113;

  explicit ReceiverSession(SessionTiming timing, bool time_codes = false);

  // The line is open: the identity is asked first.
  void Connect(std::uint64_t now_ns);
  // Another program held the line and may have changed the time code's form under velkd (velk's
  // keys, a line-port client's :PTIM:TCOD:FORM F1): with time codes it is asked for again first.
  void LineReturned(std::uint64_t now_ns);
  // Starts a poll (the numeric queries, and the page's after them when `with_page`).
  void BeginPoll(bool with_page, std::uint64_t now_ns);
  // Asks the time code on its own (with time codes).
  void AskTimeCode(std::uint64_t now_ns);
  // The query in flight is the last: the rest of the poll is dropped, no error is drained after
  // it, and the poll ends with what it has (the line is wanted by another program). Undone by
  // the next Connect or BeginPoll.
  void StopAfterCurrent();
  // A poll (or the identity) is in progress.
  bool Busy() const { return current_.has_value() || !queue_.empty(); }

  // `stamp`: the clocks of the read that brought `bytes`.
  void Feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ns, LineStamp stamp = {});
  // Timeouts that have come.
  void Advance(std::uint64_t now_ns);

  // The byte to write now, if its time has come; ByteSent once it has gone.
  std::optional<std::uint8_t> ByteDue(std::uint64_t now_ns) const;
  void ByteSent(std::uint64_t now_ns);
  // A command is going out: its echo can wait in the line's buffer until the next byte is due.
  bool Sending() const { return current_.has_value() && !current_->all_sent; }
  // The time code is in flight and its reply has not begun: the first byte's time matters, so
  // it is read at once (the rest may gather).
  bool AwaitingTimeCode() const {
    return current_.has_value() && current_->query == Query::kTimeCode && !framer_.ReplyStarted();
  }
  // When the session next has something to do (a byte, a timeout); none while idle.
  std::optional<std::uint64_t> NextWakeNs() const;

  std::optional<status::Identity> TakeIdentity() { return std::exchange(identity_, {}); }
  std::optional<PollResult> TakePoll() { return std::exchange(finished_, {}); }
  std::optional<TimeCodeReply> TakeTimeCode() { return std::exchange(time_code_, {}); }
  // Whether the receiver echoed the command of its last complete reply; none yet on this line.
  std::optional<bool> Echoes() const { return echoes_; }
  // When the last complete reply came; none yet on this line.
  std::optional<std::uint64_t> LastCompleteNs() const { return last_complete_ns_; }

  // Every reply kept as it came, with the query and command it answered (for velkd probe); off
  // by default. TakeAsked hands over what was kept since the last call.
  struct AskedReply {
    Query query;
    std::string command;
    status::FramedReply reply;
  };
  static constexpr std::size_t kMaxKeptReplies = 128;
  void KeepReplies(bool keep) { keep_replies_ = keep; }
  std::vector<AskedReply> TakeAsked() { return std::exchange(asked_, {}); }

  // How `query` is asked on this line: its command, the older spelling once learned; empty once
  // the receiver has refused every spelling.
  std::string_view CommandFor(Query query) const;

 private:
  struct InFlight {
    Query query;
    std::string command;
    std::size_t sent = 0;  // characters of command + CR written
    std::uint64_t next_byte_ns = 0;
    std::uint64_t deadline_ns = 0;  // once everything is sent
    bool all_sent = false;
    bool retry = false;     // asked again after the receiver dropped it
    LineStamp reply_stamp;  // of the read that brought the reply's first byte
  };

  void StartNext(std::uint64_t now_ns);
  void Finish(const status::FramedReply& reply, std::uint64_t now_ns);
  void EndPoll();

  SessionTiming timing_;
  bool time_codes_;
  status::ReplyFramer framer_;
  std::deque<Query> queue_;
  std::optional<InFlight> current_;
  std::optional<PollResult> poll_;  // the poll being gathered
  std::optional<PollResult> finished_;
  std::optional<status::Identity> identity_;
  std::optional<TimeCodeReply> time_code_;
  std::optional<status::TimeCode> last_code_;  // the latest time code read, for the polls
  std::optional<std::uint64_t> last_complete_ns_;
  std::optional<bool> echoes_;
  int drained_ = 0;
  bool stopping_ = false;
  bool identity_known_ = false;  // read on this line
  // The query whose reply was the error prompt alone, while its error is drained: asked again
  // if the receiver dropped it. Each query is asked again once at most.
  std::optional<Query> refused_;
  bool refused_was_retry_ = false;
  std::optional<Query> asked_again_;  // queued to be asked a second time
  std::vector<Query> older_;          // asked in their older spelling on this line
  std::vector<Query> unknown_;        // refused in every spelling on this line
  bool keep_replies_ = false;
  std::vector<AskedReply> asked_;
};

}  // namespace velk::recorder
