// The receiver's command interpreter, as its serial console behaves. Bytes come in, bytes go out
// to the OutputQueue; no clock is read and no system is called, so every reply can be checked
// byte for byte. What differs between models comes from their row in models.h.
//  - Each received character is echoed while echo is on (the model's habit at the start;
//    :SYSTem:COMMunicate:SERial1:FDUPlex 0|1 turns it off and on, and its query tells). A
//    command ends at CR, at LF or at CR LF (once), the end echoed as CR LF. BS and DEL take back
//    the last character (echoed as BS blank BS). A 0 byte and the byte after it (a PC key without a
//    character, sent as 0 and its scan code) are dropped unechoed, and so are the other control
//    bytes.
//  - After each command comes the prompt: "scpi > " while the error queue is empty, otherwise
//    "E-nnn> " with the newest error's number. A refused query gets the prompt alone.
//  - A model that does so sends its identity and a prompt when the line is opened (Opened),
//    and drops the first command after that with -362 "Framing error in program message".
//  - Commands (case-insensitive, short or long SCPI forms, the leading colon optional, a node's
//    numeric suffix 1 when left out): *CLS empties the error queue; *IDN? names the receiver;
//    :SYSTem:ERRor[:NEXT]? answers and removes the oldest error; :SYSTem:STATus? answers the
//    status page after kComposeNs of composing, during which nothing else is taken in (so
//    neither is a time code); the queries of state_queries.h answer from the receiver's state
//    at that moment, or queue the error it gives; :PTIMe:TCODe:FORMat F1|F2 chooses the time
//    code (T1 at the start), and its query names the present one. A header the model does not
//    know queues -113 "Undefined header" and gets no reply; a known command with a parameter
//    it does not take queues -108, a missing one -109, a wrong one -224.
//  - With `cut_every_pages` N, every Nth status page stops half-way (in the middle of a line),
//    then a line end and the prompt: a page cut short, as a dropped line or a key typed into
//    it leaves one.
//  - Input waits in a kInputCapacity-byte buffer; bytes that find it full are lost and queue -363
//    "Input buffer overrun". Input is taken only while fewer than kBacklogLimit bytes wait for
//    the line, as a real receiver stops reading while its output is backed up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/receiver/error_queue.h"
#include "tools/receiver/models.h"
#include "tools/receiver/output_queue.h"
#include "tools/receiver/receiver_state.h"
#include "tools/receiver/state_queries.h"

namespace velk::receiver {

// Where the answers come from: the page and the receiver's state as they stand at a moment of
// the session's clock.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual std::vector<std::string> PageAt(std::uint64_t now_ns) = 0;
  virtual ReceiverState StateAt(std::uint64_t now_ns) = 0;
  // When a time code asked at `now_ns` goes out: kTimeCodeLeadNs before the receiver's next
  // 1 PPS (the one after that when this one is nearer than the lead). On the session's clock;
  // as a page source whose receiver runs on the same clock.
  virtual std::uint64_t TimeCodeAt(std::uint64_t now_ns) { return TimeCodeMoment(now_ns); }

  // The latest point of the 980 to 20 ms before the 1 PPS its guides give for the answer, where a
  // query asked earlier in the second waits until: velkd's default --time-delay.
  static constexpr std::uint64_t kTimeCodeLeadNs = 20'000'000;
  // The receiver's own clock to its moment for a time code asked then.
  static std::uint64_t TimeCodeMoment(std::uint64_t receiver_ns);
};

struct SessionSettings {
  bool echo = true;  // at the start
  std::string identity = "VELK,GPS REFERENCE SIMULATOR,SIM000000,1.0";
  std::uint64_t cut_every_pages = 0;  // 0: never
  Model model = Model::kZ3801A;
};

class ScpiSession {
 public:
  static constexpr std::uint64_t kComposeNs = 500'000'000;
  static constexpr std::size_t kInputCapacity = 512;
  static constexpr std::size_t kLineCapacity = 256;
  static constexpr std::size_t kBacklogLimit = 4096;

  ScpiSession(PageSource& pages, SessionSettings settings);

  // Bytes from the line, kept until Advance takes them.
  void Receive(std::string_view bytes);
  // Someone opened the line (DTR raised): the banner of a model that sends one.
  void Opened(OutputQueue& out);
  // Handles whatever is due at `now_ns`: a finished status page, then waiting input.
  void Advance(std::uint64_t now_ns, OutputQueue& out);
  // When a status page being composed will be ready.
  std::optional<std::uint64_t> Deadline() const {
    if (!pending_) return std::nullopt;
    return pending_->at_ns;
  }
  std::string Prompt() const;
  bool Echo() const { return echo_; }

 private:
  void TakeByte(unsigned char byte, std::uint64_t now_ns, OutputQueue& out);
  void Execute(std::string_view line, std::uint64_t now_ns, OutputQueue& out);
  void Reply(std::string_view line, OutputQueue& out);
  void EndLine(std::uint64_t now_ns, OutputQueue& out);
  void SendPage(std::uint64_t at_ns, OutputQueue& out);

  PageSource& pages_;
  SessionSettings settings_;
  const ModelTraits& model_;
  bool echo_;
  ErrorQueue errors_;
  std::deque<char> input_;
  std::string line_;
  bool skip_scan_code_ = false;
  bool after_cr_ = false;       // an LF now ends nothing: CR LF is one end
  bool framing_error_ = false;  // the next command is lost, as after the port opened
  // A status page being composed, or a time code waiting for its moment: nothing else is taken
  // in meanwhile.
  struct Pending {
    enum class What { kPage, kTimeCode } what;
    std::uint64_t at_ns;
  };
  std::optional<Pending> pending_;
  std::uint64_t pages_composed_ = 0;
  TimeCodeFormat time_code_format_ = TimeCodeFormat::kT1;
};

}  // namespace velk::receiver
