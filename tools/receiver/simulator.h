// The whole simulated receiver, without the system: the command session, the status page and its
// clock, the script, the pacing of the line, the flood and the planned hang-up. The caller (the
// event loop) owns the clock and the descriptors; it hands in received bytes and the time
// (nanoseconds since the start, monotonic), writes what it is offered, reports what was taken,
// and sleeps until NextWake. Being free of system calls, it runs under a test's fake clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/receiver/flood.h"
#include "tools/receiver/output_queue.h"
#include "tools/receiver/pacer.h"
#include "tools/receiver/scpi_session.h"
#include "tools/receiver/script.h"
#include "tools/receiver/status_page.h"

namespace velk::receiver {

struct SimulatorConfig {
  bool echo = true;
  std::uint64_t seed = 1;
  std::int64_t start_utc = 0;  // the page clock at the start
  std::vector<ScriptEvent> script;
  std::optional<std::uint64_t> hangup_after_pages;  // in the middle of this page
  std::optional<std::uint64_t> hangup_after_ns;
  std::optional<double> flood_bytes_per_second;
};

// The status page as the receiver's clock and clock mode make it at a moment.
class StatusBoard : public PageSource {
 public:
  StatusBoard(std::uint64_t seed, std::int64_t start_utc);
  std::vector<std::string> PageAt(std::uint64_t now_ns) override;
  void SetMode(ClockMode mode, std::uint64_t now_ns);

 private:
  StatusPage page_;
  std::int64_t start_utc_;
  ClockMode mode_ = ClockMode::kLocked;
  std::uint64_t mode_since_ns_ = 0;
};

class Simulator {
 public:
  explicit Simulator(SimulatorConfig config);

  void Received(std::string_view bytes) { session_.Receive(bytes); }
  // Runs what is due: script events, the session.
  void Advance(std::uint64_t now_ns);

  // The receiver's own bytes that may go now at the line's speed, and what was taken of them.
  std::string_view LineBytes(std::uint64_t now_ns, std::uint64_t bits_per_second) const;
  void LineSent(std::size_t count, std::uint64_t now_ns, std::uint64_t bits_per_second);
  // Flood bytes that may go now (none without a flood), and what was taken of them.
  std::string_view FloodBytes(std::uint64_t now_ns);
  void FloodSent(std::size_t count, std::uint64_t now_ns);

  // The line is to be cut now.
  bool HangUpDue(std::uint64_t now_ns) const;
  // When something is next due; nothing while all waits on the monitor. With `line_blocked` the
  // line takes no bytes now (its buffer is full), so waiting output does not count.
  std::optional<std::uint64_t> NextWake(std::uint64_t now_ns, std::uint64_t bits_per_second,
                                        bool line_blocked) const;

  std::uint64_t Pages() const { return out_.Pages(); }

 private:
  StatusBoard board_;
  ScpiSession session_;
  OutputQueue out_;
  std::vector<ScriptEvent> script_;
  std::size_t next_event_ = 0;
  Pacer line_pacer_;
  std::optional<std::uint64_t> hangup_after_ns_;
  std::optional<std::uint64_t> flood_byte_ns_;
  Flood flood_;
  Pacer flood_pacer_;
};

}  // namespace velk::receiver
