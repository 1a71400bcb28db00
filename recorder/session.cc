#include "recorder/session.h"

#include <algorithm>
#include <utility>

namespace velk::recorder {

ReceiverSession::ReceiverSession(SessionTiming timing, bool time_codes)
    : timing_(timing), time_codes_(time_codes) {}

void ReceiverSession::Connect(std::uint64_t now_ns) {
  stopping_ = false;
  identity_known_ = false;
  refused_.reset();
  asked_again_.reset();
  older_.clear();
  unknown_.clear();
  queue_.push_back(Query::kIdentity);
  if (time_codes_) queue_.push_back(Query::kTimeCodeForm);
  if (!current_) StartNext(now_ns);
}

void ReceiverSession::LineReturned(std::uint64_t now_ns) {
  stopping_ = false;
  if (!time_codes_) return;
  queue_.push_front(Query::kTimeCodeForm);
  if (!current_) StartNext(now_ns);
}

void ReceiverSession::AskTimeCode(std::uint64_t now_ns) {
  if (stopping_) return;
  queue_.push_back(Query::kTimeCode);
  if (!current_) StartNext(now_ns);
}

void ReceiverSession::BeginPoll(bool with_page, std::uint64_t now_ns) {
  stopping_ = false;
  poll_.emplace();
  const bool identity_asked =
      (current_ && current_->query == Query::kIdentity) ||
      std::find(queue_.begin(), queue_.end(), Query::kIdentity) != queue_.end();
  if (!identity_known_ && !identity_asked) queue_.push_back(Query::kIdentity);
  for (const Query query : kPollQueries) {
    // With time codes the code is asked on its own, between polls.
    if (!(time_codes_ && query == Query::kTimeCode)) queue_.push_back(query);
  }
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
  if (stopping_) queue_.clear();
  if (queue_.empty()) {
    EndPoll();
    return;
  }
  const Query query = queue_.front();
  queue_.pop_front();
  const std::string_view command = CommandFor(query);
  if (command.empty()) {  // the receiver knows it by no name
    StartNext(now_ns);
    return;
  }
  current_ = InFlight{.query = query,
                      .command = std::string(command),
                      .next_byte_ns = now_ns,
                      .retry = asked_again_ == query};
  if (current_->retry) asked_again_.reset();
  framer_.Expect(current_->command);
}

std::string_view ReceiverSession::CommandFor(Query query) const {
  const auto has = [](const std::vector<Query>& list, Query q) {
    return std::find(list.begin(), list.end(), q) != list.end();
  };
  if (has(unknown_, query)) return {};
  return has(older_, query) ? OlderCommandOf(query) : CommandOf(query);
}

void ReceiverSession::EndPoll() {
  if (!poll_) return;
  if (time_codes_ && last_code_) poll_->replies.time_code = last_code_;
  finished_ = std::exchange(poll_, {});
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
  if (current_->sent > current_->command.size()) {
    current_->all_sent = true;
    current_->deadline_ns = now_ns + timing_.reply_timeout_ns;
    framer_.CommandSent();
  } else {
    current_->next_byte_ns = now_ns + timing_.pause_ns;
  }
}

std::optional<std::uint64_t> ReceiverSession::NextWakeNs() const {
  if (!current_) return std::nullopt;
  return current_->all_sent ? current_->deadline_ns : current_->next_byte_ns;
}

void ReceiverSession::Feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ns,
                           LineStamp stamp) {
  const bool started = framer_.ReplyStarted();
  framer_.Feed(bytes);
  if (!current_) return;
  if (!started && framer_.ReplyStarted()) current_->reply_stamp = stamp;
  if (current_->all_sent) current_->deadline_ns = now_ns + timing_.reply_timeout_ns;
  if (framer_.HasReply()) {
    std::optional<status::FramedReply> reply = framer_.TakeReply();
    Finish(*reply, now_ns);
  }
}

void ReceiverSession::Advance(std::uint64_t now_ns) {
  if (!current_ || !current_->all_sent || now_ns < current_->deadline_ns) return;
  const bool heard = framer_.Heard();
  framer_.TimedOut();
  std::optional<status::FramedReply> reply = framer_.TakeReply();
  if (!reply) reply = status::FramedReply{.outcome = status::ReplyOutcome::kCutShort};
  if (!heard) {
    if (keep_replies_ && asked_.size() < kMaxKeptReplies) {
      asked_.push_back({current_->query, current_->command, *reply});
    }
    // Nothing at all since the command went: the receiver is not listening. The rest of the poll
    // would only wait as long for each query.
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
  if (keep_replies_ && asked_.size() < kMaxKeptReplies) {
    asked_.push_back({done.query, done.command, reply});
  }
  const bool complete = reply.outcome == status::ReplyOutcome::kComplete;
  if (complete) {
    last_complete_ns_ = now_ns;
    echoes_ = reply.echoed;
  }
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
    case Query::kTimeCodeForm:
      break;  // a refusal shows in the prompt, and the T1 codes after it say so
    case Query::kIdentity:
      if (complete && !reply.lines.empty()) {
        status::Reading<status::Identity> identity = status::ReadIdentity(reply.lines.front());
        if (identity) {
          identity_ = std::move(*identity.value);
          identity_known_ = true;
        }
      }
      break;
    case Query::kPage:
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
    case Query::kTimeCode:
      if (time_codes_) {
        // Only a reply that ended is a code; one that did not is a query that went unanswered.
        if (complete) {
          time_code_ = TimeCodeReply{reply.lines.empty() ? std::string() : reply.lines.front(),
                                     done.reply_stamp};
          if (!reply.lines.empty()) {
            status::Reading<status::TimeCode> code = status::ReadTimeCode(reply.lines.front());
            if (code) last_code_ = std::move(code.value);
          }
        }
        break;
      }
      [[fallthrough]];  // in a poll, a figure like the others
    default:
      if (!complete) {
        problem(unfinished, reply.problem.empty() ? "reply cut short" : reply.problem);
      } else if (!reply.lines.empty()) {
        if (poll_) {
          if (std::string why = ApplyReply(poll_->replies, done.query, reply.lines.front());
              !why.empty()) {
            problem(PollError::kGarbled, std::move(why));
          }
          if (done.query == Query::kHoldDuration &&
              poll_->replies.figures.holdover.value_or(false)) {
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
    // The receiver dropped the command: ask it again once the queue is drained (once only, so a
    // receiver that drops it every time costs one more query, not a loop).
    if (error && error->number == kCommandDropped && refused_ && !refused_was_retry_ &&
        !stopping_) {
      queue_.push_front(*refused_);
      asked_again_ = refused_;
      refused_.reset();
    } else if (error && error->number == kUndefinedHeader && refused_) {
      // Unknown by this name: the older spelling, if there is one and it is not the one refused.
      const Query query = *refused_;
      refused_.reset();
      // A query with one spelling only is asked again as before: a -113 can be a command
      // spoilt on the line as much as one the unit does not know.
      const bool had_older = std::find(older_.begin(), older_.end(), query) != older_.end();
      if (!OlderCommandOf(query).empty() && !had_older) {
        older_.push_back(query);
        if (!stopping_) queue_.push_front(query);
      } else if (had_older) {
        unknown_.push_back(query);
      }
    }
    if (error_shown && error && error->number != 0 && drained_ < kMaxDrainedErrors) {
      queue_.push_front(Query::kError);  // the rest of the drain goes first
    }
  } else if (error_shown) {
    drained_ = 0;
    refused_.reset();
    if (reply.lines.empty()) {
      refused_ = done.query;
      refused_was_retry_ = done.retry;
    }
    queue_.push_front(Query::kError);
  }
  StartNext(now_ns);
}

}  // namespace velk::recorder
