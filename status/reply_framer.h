// ReplyFramer: bytes from the receiver's line in, one framed reply to one command out.
//
// For every command the receiver sends back its echo, a line end, the reply lines (each ended by
// CR LF), then its prompt: text at the start of a line ending in "> " (`scpi > `, `E-113> `),
// with no line end after it. The framer is told which command was sent (Expect, before the
// command goes out), drops whatever comes before that command's echo (the previous prompt, stray
// bytes), collects the lines after it and finishes the reply at the prompt. A prompt is taken
// to be at most kMaxPromptBytes of printable text that begins with a letter or digit: a page's
// own ">> Locked to GPS" is no prompt. The caller owns the clock: TimedOut and LineLost end a
// reply that is still waiting as cut short.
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
  kComplete,  // the echo, the lines and the prompt
  kCutShort,  // the caller's timeout or the line lost before the prompt
  kGarbled,   // bytes that no reply holds, or more than a reply can be
};

struct FramedReply {
  ReplyOutcome outcome = ReplyOutcome::kComplete;
  std::vector<std::string> lines;  // without their line ends; the echo is not among them
  std::string prompt;              // "scpi > ", "E-113> "; empty when none came
  std::string problem;             // what was wrong; empty when complete
  bool last_line_cut = false;      // the last line is what came of a line before its end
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

  ReplyFramer();

  // Starts waiting for the reply to `command` (as sent, without its CR); a reply not yet taken
  // is dropped. A command longer than kMaxCommandBytes is waited for as garbled at once.
  void Expect(std::string_view command);

  void Feed(std::span<const std::uint8_t> bytes);
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);

  // The caller's time for this reply has run out / the line is gone: a reply still waiting ends
  // cut short with what it has. Nothing happens when no reply is waiting.
  void TimedOut();
  void LineLost();

  // A command is expected and its reply has not ended yet.
  bool Waiting() const { return state_ != State::kIdle && state_ != State::kDone; }
  // The echo of the expected command has been seen.
  bool EchoSeen() const { return state_ == State::kLines || state_ == State::kDone; }
  bool HasReply() const { return state_ == State::kDone; }
  // The finished reply, once; nothing while none has ended. Afterwards the framer is idle.
  std::optional<FramedReply> TakeReply();

  // Bytes dropped since the last Expect: before the echo, after the reply ended, past the caps.
  std::size_t DroppedBytes() const { return dropped_ + seek_bytes_; }

 private:
  enum class State { kIdle, kEcho, kEchoEnd, kLines, kDone };

  void FeedBytes(const std::uint8_t* bytes, std::size_t size);
  void FeedEcho(std::uint8_t byte);
  void FeedLine(std::uint8_t byte);
  void StartLine();
  void EndLine();
  bool LineIsPrompt() const;
  void Finish(ReplyOutcome outcome, std::string problem, bool prompt_seen);
  void EndWaiting(std::string_view why);
  void NoteGarbled(std::string problem);

  State state_ = State::kIdle;
  std::string command_;
  std::vector<std::size_t> echo_fallback_;  // the command's prefix function, for the echo search
  std::size_t echo_matched_ = 0;
  bool after_cr_ = false;  // the last byte ended a line with CR: an LF now belongs to it
  std::string text_;       // the reply's lines, one after the other
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset and length in text_
  std::size_t line_start_ = 0;   // where the current line begins in text_
  std::size_t line_length_ = 0;  // the current line's bytes, kept or not
  std::string line_head_;        // its first kMaxPromptBytes bytes, to see a prompt in
  bool line_printable_ = true;   // the current line holds only printable ASCII
  bool full_ = false;            // a cap has been reached: the rest is dropped
  std::string garbled_;          // the first thing found wrong
  std::optional<FramedReply> reply_;
  std::size_t dropped_ = 0;
  std::size_t seek_bytes_ = 0;  // looked through for the echo, the echo's own bytes among them
};

}  // namespace velk::status
