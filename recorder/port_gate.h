// PortGate: what a line-port client (a peer monitor on TCP) may say to the receiver.
//
// The client's bytes are read as command lines, each ended by CR, LF or CR LF (the LF of a CR LF
// ends nothing more); a backspace or DEL takes back the character before it, as the receiver
// itself does. A line goes to the receiver whole, one at a time, when its turn comes (the
// recorder asks with Next once the reply to the line before has ended), so every reply is
// framed and the queries velkd knows (SpottedQuery) can be recorded like its own.
//
// Read-only by default: a line passes when each of its commands (split at ';') is a query (its
// header ends in '?') or one of the harmless settings: *CLS, the echo (SYSTem:COMMunicate:
// SERial1:FDUPlex) and the time code's form (PTIMe:TCODe:FORMat). Anything else, and a line with
// a byte that is neither printable ASCII nor a tab, is held back and answered as the receiver
// answers a command it refuses: the echo while the receiver echoes, then the error prompt
// "E-203> "; the client's next :SYSTem:ERRor? (once the receiver's own queue is empty, as its
// last prompt tells) gives -203 "Command protected" with the reason. *CLS empties those errors
// as it empties the receiver's. With `writes` everything passes as it came.
//
// Hostile bytes cost nothing: a line longer than kMaxCommandBytes is never sent (it is read to
// its end and answered with -223 "Too much data"), at most kMaxLines wait (Feed takes no more
// bytes then, and the caller stops reading), held-back errors keep at most kMaxHeldErrors, and
// the log gets the first kMaxLogged held-back lines of a client, the rest counted.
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

// The query velkd records from a command as a client spelled it (short or long form, any
// case, with or without the leading colon); none for anything else.
std::optional<Query> SpottedQuery(std::string_view command);

// The error a held-back command leaves for the client's :SYSTem:ERRor?.
inline constexpr int kCommandProtected = -203;
inline constexpr int kTooMuchData = -223;

class PortGate {
 public:
  static constexpr std::size_t kMaxCommandBytes = status::ReplyFramer::kMaxCommandBytes;
  static constexpr std::size_t kMaxLines = 16;
  static constexpr std::size_t kMaxHeldErrors = 16;
  static constexpr std::size_t kMaxLogged = 20;

  // `echo`: whether the receiver echoes, as velkd last saw it.
  PortGate(bool writes, bool echo);

  // Takes the client's bytes up to the point where kMaxLines lines wait; how many it took.
  std::size_t Feed(std::span<const std::uint8_t> bytes);
  bool Full() const { return lines_.size() >= kMaxLines; }

  // What to do with the next line, once the line to the receiver is free of the last reply.
  struct Step {
    // For the receiver: the command and its end, as they go on the line; empty when the step is
    // an answer of velkd's own.
    std::string to_receiver;
    std::string command;  // as the receiver reads it, without its end (its echo is framed)
    std::optional<Query> spotted;
    std::string to_client;  // velkd's own answer (a held-back command, its error read back)
  };
  std::optional<Step> Next();

  // The reply to the last line sent ended: its echo and prompt tell the receiver's state.
  void Replied(const status::FramedReply& reply);

  // Log lines for what was held back since the last call, the command quoted safely.
  std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }
  std::uint64_t HeldBack() const { return held_back_; }
  std::uint64_t NotLogged() const { return held_back_ > kMaxLogged ? held_back_ - kMaxLogged : 0; }

 private:
  struct Line {
    std::string bytes;  // as it came, without its end
    char end = '\r';    // what ended it
    bool too_long = false;
  };
  struct Held {
    int number;
    std::string text;
  };

  void EndLine(char end);
  bool Allowed(std::string_view line) const;
  std::string Answer(const std::string& command, const Held& held) const;
  std::string ErrorReply(const std::string& command);
  void Note(std::string_view why, std::string_view line);

  bool writes_;
  bool echo_;
  std::optional<bool> echo_after_;  // an echo setting on its way to the receiver
  bool clears_ = false;             // a *CLS on its way
  bool learn_echo_ = false;         // the reply on its way shows whether the receiver echoes
  std::string last_prompt_ = "scpi > ";
  std::deque<Line> lines_;
  Line partial_;
  bool after_cr_ = false;
  std::deque<Held> held_;
  std::vector<std::string> log_;
  std::uint64_t held_back_ = 0;
};

}  // namespace velk::recorder
