/*
 * Works through a queue of receiver queries, one in flight at a time. Connect and BeginPoll fill
 * the queue, StartNext puts its front in flight, ByteDue and ByteSent pace the command out, and
 * Feed or Advance ends the reply, which Finish files into the poll before StartNext goes on. Once
 * the queue is empty, EndPoll moves the gathered poll to where TakePoll finds it. The times passed
 * in are compared with each other, so they must come from one clock.
 */
#include "recorder/session.h"

#include <utility>

namespace velk::recorder {

ReceiverSession::ReceiverSession(SessionTiming timing) : timing_(timing) {}

void ReceiverSession::Connect(std::uint64_t now_ns) {
  stopping_ = false;
  queue_.push_back(Query::kIdentity);
  // With a query already in flight the new one waits: Finish calls StartNext, which takes it in
  // its turn.
  if (!current_) StartNext(now_ns);
}

void ReceiverSession::BeginPoll(bool with_page, std::uint64_t now_ns) {
  stopping_ = false;
  // Finish records results whenever poll_ is set, so a poll begun while the identity is still in
  // flight counts that reply too.
  poll_.emplace();
  queue_.insert(queue_.end(), kPollQueries.begin(), kPollQueries.end());
  if (with_page) queue_.insert(queue_.end(), kPageQueries.begin(), kPageQueries.end());
  if (!current_) StartNext(now_ns);
}

void ReceiverSession::StopAfterCurrent() {
  if (stopping_) return;
  stopping_ = true;
  queue_.clear();
  // With a query in flight, StartNext closes the poll after the reply; with none, nothing later
  // would close it.
  if (!current_) EndPoll();
}

void ReceiverSession::StartNext(std::uint64_t now_ns) {
  // Finish may have pushed an error drain or a follow-up after StopAfterCurrent emptied the queue,
  // so it is emptied again here.
  if (stopping_) queue_.clear();
  if (queue_.empty()) {
    EndPoll();
    return;
  }
  const Query query = queue_.front();
  queue_.pop_front();
  current_ =
      InFlight{.query = query, .command = std::string(CommandOf(query)), .next_byte_ns = now_ns};
  framer_.Expect(current_->command);
}

void ReceiverSession::EndPoll() {
  // The exchange leaves poll_ empty; a plain move would leave it engaged, and later replies would
  // still be recorded in it. Without a poll, as after the identity alone, finished_ keeps what it
  // held.
  if (poll_) finished_ = std::exchange(poll_, {});
}

std::optional<std::uint8_t> ReceiverSession::ByteDue(std::uint64_t now_ns) const {
  if (!current_ || current_->all_sent || now_ns < current_->next_byte_ns) return std::nullopt;
  const std::string& command = current_->command;
  return current_->sent < command.size() ? static_cast<std::uint8_t>(command[current_->sent])
                                         : std::uint8_t{'\r'};
}

void ReceiverSession::ByteSent(std::uint64_t now_ns) {
  if (!current_ || current_->all_sent) return;
  ++current_->sent;
  // For the five characters of *IDN?, sent is 5 after the question mark with the CR still to go;
  // the CR makes it 6, and the wait for the reply starts.
  if (current_->sent > current_->command.size()) {
    current_->all_sent = true;
    current_->deadline_ns = now_ns + timing_.reply_timeout_ns;
  } else {
    current_->next_byte_ns = now_ns + timing_.pause_ns;
  }
}

std::optional<std::uint64_t> ReceiverSession::NextWakeNs() const {
  if (!current_) return std::nullopt;
  return current_->all_sent ? current_->deadline_ns : current_->next_byte_ns;
}

void ReceiverSession::Feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ns) {
  framer_.Feed(bytes);
  if (!current_) return;
  // Echo bytes that arrive while the command is still going out set no deadline; ByteSent sets the
  // first one with the CR.
  if (current_->all_sent) current_->deadline_ns = now_ns + timing_.reply_timeout_ns;
  if (framer_.HasReply()) {
    std::optional<status::FramedReply> reply = framer_.TakeReply();
    Finish(*reply, now_ns);
  }
}

void ReceiverSession::Advance(std::uint64_t now_ns) {
  if (!current_ || !current_->all_sent || now_ns < current_->deadline_ns) return;
  const bool heard = framer_.EchoSeen();
  framer_.TimedOut();
  std::optional<status::FramedReply> reply = framer_.TakeReply();
  // Finish needs a reply to file, so when the framer has none, an empty one cut short takes its
  // place.
  if (!reply) reply = status::FramedReply{.outcome = status::ReplyOutcome::kCutShort};
  if (!heard) {
    // Not even the echo: the receiver is not listening. The rest of the poll would only wait
    // as long for each query.
    if (poll_) {
      poll_->answered = false;
      poll_->problems.push_back(current_->command + ": no answer");
      poll_->failures.push_back(PollError::kTimeout);
    }
    queue_.clear();
    current_.reset();
    EndPoll();
    return;
  }
  Finish(*reply, now_ns);
}

void ReceiverSession::Finish(const status::FramedReply& reply, std::uint64_t now_ns) {
  const InFlight done = std::move(*current_);
  current_.reset();
  const bool complete = reply.outcome == status::ReplyOutcome::kComplete;
  if (complete) last_complete_ns_ = now_ns;
  if (poll_ && complete) ++poll_->complete_replies;
  auto problem = [&](PollError kind, std::string why) {
    if (!poll_) return;
    poll_->problems.push_back(done.command + ": " + std::move(why));
    poll_->failures.push_back(kind);
  };
  // Why a reply that did not end well is of no use.
  const PollError unfinished =
      reply.outcome == status::ReplyOutcome::kGarbled ? PollError::kGarbled : PollError::kCutShort;

  std::optional<status::SystemError> error;
  switch (done.query) {
    case Query::kIdentity:
      if (complete && !reply.lines.empty()) {
        status::Reading<status::Identity> identity = status::ReadIdentity(reply.lines.front());
        if (identity) identity_ = std::move(*identity.value);
      }
      break;
    case Query::kPage:
      // A page that broke off is still kept if it has lines, and is counted as a failure as well.
      if (poll_ && (complete || !reply.lines.empty())) poll_->page = reply;
      if (!complete) problem(unfinished, reply.problem.empty() ? "page cut short" : reply.problem);
      break;
    case Query::kError:
      if (complete && !reply.lines.empty()) {
        status::Reading<status::SystemError> read = status::ReadSystemError(reply.lines.front());
        if (read)
          error = *read.value;
        else
          problem(PollError::kGarbled, read.error);
      }
      if (error && error->number != 0 && poll_) poll_->errors.push_back(*error);
      break;
    default:
      // A complete reply without lines is no problem: its figure just stays absent.
      if (!complete) {
        problem(unfinished, reply.problem.empty() ? "reply cut short" : reply.problem);
      } else if (!reply.lines.empty()) {
        if (poll_) {
          if (std::string why = ApplyReply(poll_->numbers, done.query, reply.lines.front());
              !why.empty()) {
            problem(PollError::kGarbled, std::move(why));
          }
          if (done.query == Query::kHoldDuration && poll_->numbers.hold &&
              poll_->numbers.hold->flag) {
            // At the front, so that it is asked right after the duration. An error shown in the
            // same prompt is pushed later and therefore still goes before it.
            queue_.push_front(Query::kPresentUncertainty);
          }
        }
      }
      break;
  }

  // A queued error shows in the prompt: drain the queue before going on, so each error is told
  // with the query it followed, and the next prompt is clean again.
  const bool error_shown = complete && reply.prompt.starts_with("E-");
  if (done.query == Query::kError) {
    ++drained_;
    // Stops at a clean prompt, at an unreadable reply, at error number 0 or at the limit: the
    // eighth drain reply makes drained_ 8, and no ninth is asked.
    if (error_shown && error && error->number != 0 && drained_ < kMaxDrainedErrors) {
      queue_.push_front(Query::kError);
    }
  } else if (error_shown) {
    drained_ = 0;
    queue_.push_front(Query::kError);
  }
  StartNext(now_ns);
}

}  // namespace velk::recorder
