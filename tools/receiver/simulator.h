// The whole simulated receiver, without the system: its state machine and status page, the
// command session, the script, the pacing of the line, the flood and the planned hang-up. The
// caller (the event loop, or a test on a virtual clock) owns the clock and the descriptors; it
// hands in received bytes and the time (nanoseconds since the start, monotonic), writes what
// it is offered, reports what was taken, and sleeps until NextWake. Being free of system calls,
// it runs under a test's fake clock.
//
// The receiver's own clock (its state, its page's UTC, the script's times) runs `time_scale`
// times faster than the line's: with 86400 a day of states passes in a second, while the line
// keeps its speed and a page still takes half a second to compose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/receiver/flood.h"
#include "tools/receiver/output_queue.h"
#include "tools/receiver/pacer.h"
#include "tools/receiver/receiver_model.h"
#include "tools/receiver/scpi_session.h"
#include "tools/receiver/script.h"
#include "tools/receiver/status_page.h"

namespace velk::receiver {

struct SimulatorConfig {
  Model model = Model::kZ3801A;
  std::optional<bool> echo;  // the model's habit when not given
  std::uint64_t seed = 1;
  std::int64_t start_utc = 0;  // the page clock at the start
  Phase start_phase = Phase::kLocked;
  double time_scale = 1;  // the receiver's clock against the line's
  bool rolled_over = false;
  char leap_pending = '0';
  std::uint64_t cut_every_pages = 0;                // every Nth page cut short; 0 never
  std::vector<ScriptEvent> script;                  // times on the receiver's clock
  std::optional<std::uint64_t> hangup_after_pages;  // in the middle of this page
  std::optional<std::uint64_t> hangup_after_ns;     // on the line's clock
  std::optional<double> flood_bytes_per_second;
  PageTime page_time = PageTime::kUtc;
  int antenna_delay_ns = 0;
  std::optional<OscillatorConfig> oscillator;  // the made-up waves when not given
};

// "HEWLETT-PACKARD,Z3801A,3542A00004,3543-A": the model's maker, model, a serial of the seed's
// and the model's firmware.
std::string IdentityFor(Model model, std::uint64_t seed);

// The model's configuration for `config`: its start, and the script's mode and antenna events.
ModelConfig ModelConfigFor(const SimulatorConfig& config);

// The receiver's state and status page at a moment of the line's clock.
class StatusBoard : public PageSource {
 public:
  // Locked from the start, on the line's clock.
  StatusBoard(std::uint64_t seed, std::int64_t start_utc);
  StatusBoard(ModelConfig config, double time_scale);
  Model Kind() const { return kind_; }

  std::vector<std::string> PageAt(std::uint64_t now_ns) override;
  ReceiverState StateAt(std::uint64_t now_ns) override { return State(now_ns); }
  std::uint64_t TimeCodeAt(std::uint64_t now_ns) override {
    return LineNs(TimeCodeMoment(ReceiverNs(now_ns)));
  }
  ReceiverState State(std::uint64_t now_ns) const;
  // The receiver's clock at `now_ns` of the line's.
  std::uint64_t ReceiverNs(std::uint64_t now_ns) const;
  // The line's clock when the receiver's shows `receiver_ns` (the first moment at or after).
  std::uint64_t LineNs(std::uint64_t receiver_ns) const;

 private:
  Model kind_;
  ReceiverModel model_;
  double time_scale_;
};

class Simulator {
 public:
  explicit Simulator(SimulatorConfig config);
  // The session holds a reference to the board beside it: neither copied nor moved.
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Bytes from the line; lost while the receiver is silent.
  void Received(std::string_view bytes);
  // Someone opened the line (a new session): a model that does sends its banner.
  void LineOpened();
  // Runs what is due: script events, the session.
  void Advance(std::uint64_t now_ns);

  // The receiver's own bytes that may go now at the line's speed, and what was taken of them.
  std::string_view LineBytes(std::uint64_t now_ns, std::uint64_t bits_per_second) const;
  void LineSent(std::size_t count, std::uint64_t now_ns, std::uint64_t bits_per_second);
  // Flood bytes that may go now (none without a flood), and what was taken of them.
  std::string_view FloodBytes(std::uint64_t now_ns);
  void FloodSent(std::size_t count, std::uint64_t now_ns);
  // Nobody holds the line: what waits for it is lost.
  void LineDropped() { out_.Drop(); }

  // The line is to be cut now.
  bool HangUpDue(std::uint64_t now_ns) const;
  // When something is next due; nothing while all waits on the monitor. With `line_blocked` the
  // line takes no bytes now (its buffer is full), so waiting output does not count.
  std::optional<std::uint64_t> NextWake(std::uint64_t now_ns, std::uint64_t bits_per_second,
                                        bool line_blocked) const;

  std::uint64_t Pages() const { return out_.Pages(); }
  bool Silent() const { return silent_; }
  // What the receiver holds at `now_ns` of the line's clock, as its page and answers give it.
  ReceiverState StateAt(std::uint64_t now_ns) const { return board_.State(now_ns); }
  // The same at the moment of the last Advance.
  ReceiverState State() const { return board_.State(now_ns_); }
  const StatusBoard& Board() const { return board_; }

 private:
  StatusBoard board_;
  ScpiSession session_;
  OutputQueue out_;
  std::vector<ScriptEvent> script_;  // kSend and kSilent; the rest went to the model
  std::size_t next_event_ = 0;
  bool silent_ = false;
  std::uint64_t now_ns_ = 0;
  Pacer line_pacer_;
  std::optional<std::uint64_t> hangup_after_ns_;
  std::optional<std::uint64_t> flood_byte_ns_;
  Flood flood_;
  Pacer flood_pacer_;
};

}  // namespace velk::receiver
