// ReplyFramer: bytes from the receiver's line in, one framed reply to one command out.
//
// After a command a receiver of this family sends its reply lines (each ended by CR LF) and then
// its prompt: text at the start of a line ending in "> " (`scpi > `, `E-113> `), with no line end
// after it. Some units echo the command first (the 58503A, the Z3801A), some do not (a Z3805A
// set so): the framer takes the reply either way and tells, for each reply, whether its echo
// came (a unit can be switched between sessions). A prompt is taken to be at most
// kMaxPromptBytes of printable text that begins with a letter or digit: a page's own ">> Locked
// to GPS" is no prompt.
//
// The framer is told which command is sent (Expect, before its first byte goes out) and when its
// last byte has gone (CommandSent). A receiver says nothing of its own before the command has
// reached it, so what ends before then (a whole line, a prompt: the identity a Z3805A sends when
// the port opens, a stray prompt) was nobody's reply: it is taken as unasked text, kept with the
// reply for the record, and never read as the reply. A line that began before then and ends with
// the command's text is the echo (a false start in front of it dropped); the first line that is
// not begins the reply. The caller owns the clock: TimedOut and LineLost end a reply that is
// still waiting as cut short.
//
// A reply is garbled when a line holds a byte that is no printable ASCII (the symptom of a wrong
// line setting: a 7O1 receiver read as 8N1 has bit 7 set in about half its characters), or when
// it grows past the caps below; a garbled reply keeps the lines that fit, for the record.
//
// Memory is bounded whatever arrives: a receiver that never sends a prompt or a line end fills at
// most kMaxReplyBytes and kMaxLines; past them bytes are counted and dropped. The buffers are
// reserved once and kept from reply to reply, so steady framing allocates nothing per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::status {

enum class ReplyOutcome {
  kComplete,  // the lines and the prompt
  kCutShort,  // the caller's timeout or the line lost before the prompt
  kGarbled,   // bytes that no reply holds, or more than a reply can be
};

struct FramedReply {
  ReplyOutcome outcome = ReplyOutcome::kComplete;
  std::vector<std::string> lines;  // without their line ends; the echo is not among them
  std::string prompt;              // "scpi > ", "E-113> "; empty when none came
  std::string problem;             // what was wrong; empty when complete
  bool last_line_cut = false;      // the last line is what came of a line before its end
  bool echoed = false;             // the command's echo came before the reply
  // What came that nobody asked for (lines and prompts, each cut at kMaxUnaskedBytes), the first
  // kMaxUnasked of them.
  std::vector<std::string> unasked;
};

// The error number a prompt shows: -113 for "E-113> "; nothing for "scpi > " or another form.
std::optional<int> PromptError(std::string_view prompt);

class ReplyFramer {
 public:
  // The longest prompt taken as one (the prompts seen are 7 characters).
  static constexpr std::size_t kMaxPromptBytes = 24;
  // A status page is about 2 kB; a reply is never near this.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;
  static constexpr std::size_t kMaxLines = 512;
  // The longest command whose echo is looked for.
  static constexpr std::size_t kMaxCommandBytes = 256;
  static constexpr std::size_t kMaxUnasked = 8;
  static constexpr std::size_t kMaxUnaskedBytes = 128;

  ReplyFramer();

  // Starts waiting for the reply to `command` (as sent, without its line end), which is about to
  // go out; a reply not yet taken is dropped. A command longer than kMaxCommandBytes is waited
  // for as garbled at once.
  void Expect(std::string_view command);
  // The command's last byte has gone: from here on the receiver may answer.
  void CommandSent();

  void Feed(std::span<const std::uint8_t> bytes);
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);

  // The caller's time for this reply has run out / the line is gone: a reply still waiting ends
  // cut short with what it has. Nothing happens when no reply is waiting.
  void TimedOut();
  void LineLost();

  // A command is expected and its reply has not ended yet.
  bool Waiting() const { return state_ == State::kWaiting; }
  // Something of the answer has come since the command went: its echo or its reply.
  bool Heard() const { return heard_; }
  bool HasReply() const { return state_ == State::kDone; }
  // A byte of the reply itself has come: a line begun after the command went that cannot be
  // its echo (an echo can come late, all after the command), or the prompt. A caller that
  // stamps each fed chunk with its time knows from this which chunk the reply began in.
  bool ReplyStarted() const {
    if (state_ == State::kDone) return true;
    if (state_ != State::kWaiting) return false;
    if (!lines_.empty()) return true;
    if (line_length_ == 0 || line_early_) return false;
    if (echoed_ || command_.empty()) return true;
    const std::string_view line(text_.data() + line_start_, text_.size() - line_start_);
    return !std::string_view(command_).starts_with(line);
  }
  // The finished reply, once; nothing while none has ended. Afterwards the framer is idle.
  std::optional<FramedReply> TakeReply();

  // Bytes that were no part of the reply since the last Expect: unasked text, a false start
  // before the echo, what came after the reply ended or past the caps.
  std::size_t DroppedBytes() const { return dropped_; }

 private:
  enum class State { kIdle, kWaiting, kDone };

  void FeedBytes(const std::uint8_t* bytes, std::size_t size);
  void FeedLine(std::uint8_t byte);
  void StartLine();
  void EndLine();
  // The current line was nobody's reply: kept as unasked text and taken out of the reply.
  void TakeUnasked();
  bool LineIsPrompt() const;
  void Finish(ReplyOutcome outcome, std::string problem, bool prompt_seen);
  void EndWaiting(std::string_view why);
  void NoteGarbled(std::string problem);

  State state_ = State::kIdle;
  std::string command_;
  bool sent_ = false;        // CommandSent since Expect
  bool heard_ = false;       // a byte came after CommandSent
  bool echoed_ = false;      // the echo has been seen
  bool line_early_ = false;  // the current line began before CommandSent
  bool after_cr_ = false;    // the last byte ended a line with CR: an LF now belongs to it
  std::string text_;         // the reply's lines, one after the other
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset and length in text_
  std::size_t line_start_ = 0;   // where the current line begins in text_
  std::size_t line_length_ = 0;  // the current line's bytes, kept or not
  std::string line_head_;        // its first kMaxPromptBytes bytes, to see a prompt in
  bool line_printable_ = true;   // the current line holds only printable ASCII
  std::string line_problem_;     // the first byte found wrong in the current line
  bool full_ = false;            // a cap has been reached: the rest is dropped
  std::string garbled_;          // the first thing found wrong
  std::vector<std::string> unasked_;
  std::optional<FramedReply> reply_;
  std::size_t dropped_ = 0;
};

}  // namespace velk::status
