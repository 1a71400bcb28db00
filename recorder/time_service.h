// TimeService: velkd's time service for one receiver (--time-service). Each time code reply the
// session hands over is judged by the sample rules (timing/time_sampler.h) and, when it may be
// served, given to every output the owner named (chrony's socket, the shared-memory segment);
// the serving state says when serving starts and stops, and why (the recorder tells it as an
// event). An output that cannot take a sample (chronyd not started yet, a segment closed to
// velkd) is said once in the log, tried again quietly with each sample (a segment that could
// not be made, every kReopenNs), and said again once it works. Nothing here waits: an output
// that would block drops the sample.
//
// Owns the sampler, the serving state, the outputs and the counts; the log is the machine's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/daemon_log.h"
#include "platform/time_output.h"
#include "recorder/config.h"
#include "recorder/session.h"
#include "recorder/snapshot.h"
#include "timing/serving.h"
#include "timing/time_sampler.h"

namespace velk::recorder {

inline constexpr std::uint64_t kReopenNs = 10'000'000'000;
inline constexpr std::uint64_t kFiguresEveryNs = 5'000'000'000;
// A status page's characters, at most (27 lines of up to 81): while one goes, no code can.
inline constexpr std::uint64_t kPageCharacters = 2200;

// How long serving may go without a sample before it stops: the page between two codes at the
// line's speed is no reason to stop.
std::uint64_t ServingQuietNs(unsigned bits_per_second);

class TimeService {
 public:
  // `outputs`: the machine's; none (tests of the rules alone) serves nowhere.
  TimeService(const RecorderConfig& config, TimeOutputs* outputs, DaemonLog& log,
              const status::CivilDateTime& known_good);

  // A time code reply; the change of serving it makes.
  std::optional<timing::ServingChange> OnCode(const TimeCodeReply& reply);
  // No sample for a while: the change that makes, once its time (NextWakeNs) has come.
  std::optional<timing::ServingChange> Advance(std::uint64_t monotonic_ns);
  std::optional<std::uint64_t> NextWakeNs() const { return serving_.QuietDueNs(); }
  // The recorder's polls: the receiver's holdover (none when it is not in one).
  void NoteHoldover(std::optional<double> seconds, std::uint64_t monotonic_ns) {
    sampler_.NoteHoldover(seconds, monotonic_ns);
  }
  // The line was lost or lent: the codes' cadence starts again.
  void Restart() { sampler_.Restart(); }
  // The line is lent to `holder` ("velk") now: serving stops until velkd has it back and a code
  // is served.
  std::optional<timing::ServingChange> LineLent(std::string_view holder);

  // The last reply was a code of the receiver's cadence: the next may be asked at once. Not
  // after a reply that was no T2 code or named the same second again.
  bool LastOnCadence() const { return on_cadence_; }

  TimeServiceFigures Figures() const;
  // The figures moved and are worth a snapshot of their own: at once when serving started or
  // stopped, else at most every kFiguresEveryNs (each poll's snapshot carries them anyway, and
  // a snapshot a second would be one message a second to every reader of them).
  bool FiguresDue(std::uint64_t monotonic_ns) const {
    return serving_changed_ || (changed_ && monotonic_ns >= figures_out_ns_ + kFiguresEveryNs);
  }
  // The figures went out in a snapshot.
  void FiguresOut(std::uint64_t monotonic_ns) {
    changed_ = serving_changed_ = false;
    figures_out_ns_ = monotonic_ns;
  }

 private:
  struct Output {
    std::string what;  // "chrony socket PATH", "shared memory unit N"
    std::optional<int> shm_unit;
    std::optional<std::string> chrony_path;
    std::unique_ptr<TimeOutput> open;
    std::uint64_t next_open_ns = 0;
    bool failing_told = false;
  };

  void Open(Output& output, std::uint64_t monotonic_ns);
  void Deliver(const TimeSample& sample, std::uint64_t monotonic_ns);

  const std::string name_;
  TimeOutputs* outputs_;
  DaemonLog& log_;
  timing::TimeSampler sampler_;
  timing::ServingState serving_;
  std::vector<Output> targets_;
  std::uint64_t samples_ = 0;
  std::map<std::string, std::uint64_t> rejected_;
  std::optional<double> host_offset_s_;
  int corrections_told_ = 0;
  bool changed_ = false;
  bool serving_changed_ = false;
  std::uint64_t figures_out_ns_ = 0;
  bool on_cadence_ = true;
};

}  // namespace velk::recorder
