/*
 * Judges each time code, hands the accepted ones to the configured outputs and keeps the counts
 * and serving state that Figures reports. OnCode is the main path: the sampler's verdict leads
 * either to Deliver or to a rejection count, and then in both cases to the serving state. Advance
 * and LineLent can change serving without a code. The changed flags these three set are what
 * FiguresDue reads and FiguresOut clears.
 */
#include "recorder/time_service.h"

#include <utility>

namespace velk::recorder {

// At 9600 bits per second the page adds 2200 * 10 / 9600, about 2.29 s. Multiplying first keeps
// the fraction, and the product, 2.2e13, fits 64 bits. A speed of 0 must leave before the
// division.
std::uint64_t ServingQuietNs(unsigned bits_per_second) {
  if (bits_per_second == 0) return timing::kQuietNs;
  // Ten bits to a character covers every frame the receivers use.
  return timing::kQuietNs + kPageCharacters * 10 * 1'000'000'000ULL / bits_per_second;
}

TimeService::TimeService(const RecorderConfig& config, TimeOutputs* outputs, DaemonLog& log,
                         const status::CivilDateTime& known_good)
    : name_(config.name),
      outputs_(outputs),
      log_(log),
      sampler_(timing::TimeRules{.delay_s = config.time_delay_s,
                                 .max_tfom = config.time_max_tfom,
                                 .holdover_allowance_s = config.time_in_holdover_s,
                                 .known_good = known_good}),
      serving_(ServingQuietNs(config.speed)) {
  // Each reason starts at 0, so Figures lists it before it first occurs.
  for (const timing::TimeReject reject : timing::kTimeRejects) {
    rejected_[std::string(timing::RejectLabel(reject))] = 0;
  }
  if (config.chrony_sock) {
    targets_.push_back(
        Output{.what = "chrony socket " + *config.chrony_sock, .chrony_path = config.chrony_sock});
  }
  if (config.shm_unit) {
    targets_.push_back(Output{.what = "shared memory unit " + std::to_string(*config.shm_unit),
                              .shm_unit = config.shm_unit});
  }
  // Made at the start, so that a segment is there before the NTP daemon looks for it.
  for (Output& output : targets_) Open(output, 0);
}

void TimeService::Open(Output& output, std::uint64_t monotonic_ns) {
  if (outputs_ == nullptr || output.open || monotonic_ns < output.next_open_ns) return;
  // The constructor sets one of the two in each output, so without a path shm_unit has a value.
  TimeOutputOpen made = output.chrony_path ? outputs_->OpenChronySocket(*output.chrony_path)
                                           : outputs_->OpenSharedMemory(*output.shm_unit);
  if (!made.output) {
    // After the constructor, Open is called only with a sample to deliver, so the retry comes with
    // the first sample at or after this time.
    output.next_open_ns = monotonic_ns + kReopenNs;
    if (!output.failing_told) {
      log_.Write(LogPriority::kError, name_ + ": time service: " + made.error + " (trying again)");
      output.failing_told = true;
    }
    return;
  }
  if (!made.warning.empty()) log_.Write(LogPriority::kWarning, name_ + ": " + made.warning);
  output.open = std::move(made.output);
}

void TimeService::Deliver(const TimeSample& sample, std::uint64_t monotonic_ns) {
  for (Output& output : targets_) {
    Open(output, monotonic_ns);
    if (!output.open) continue;
    const TimeDelivery delivery = output.open->Deliver(sample);
    // failing_told is shared with Open: a failure to open or to deliver is logged once, and the
    // first sample to get through logs the recovery and arms the message again.
    if (delivery.delivered && output.failing_told) {
      log_.Write(LogPriority::kNotice, name_ + ": time service: samples reach " + output.what);
      output.failing_told = false;
    } else if (!delivery.delivered && !output.failing_told) {
      log_.Write(LogPriority::kWarning,
                 name_ + ": time service: " + delivery.error + " (retrying quietly)");
      output.failing_told = true;
    }
  }
}

std::optional<timing::ServingChange> TimeService::OnCode(const TimeCodeReply& reply) {
  const std::uint64_t now = reply.first_byte.monotonic_ns;
  const timing::TimeVerdict verdict =
      sampler_.Judge({reply.line, reply.first_byte.utc_ns, reply.first_byte.monotonic_ns});
  changed_ = true;
  // A rejected code still keeps the cadence unless it was malformed or repeated.
  on_cadence_ = !verdict.reject || (*verdict.reject != timing::TimeReject::kMalformed &&
                                    *verdict.reject != timing::TimeReject::kRepeated);
  // Compared with the last count told, so a steady correction is logged once; a count of 2 reads
  // as 2048 weeks. A return to 0 is remembered in silence, and a later correction is then logged
  // anew.
  if (verdict.date_corrections != corrections_told_) {
    if (verdict.date_corrections > 0) {
      log_.Write(LogPriority::kWarning, name_ + ": time code dates corrected by " +
                                            std::to_string(verdict.date_corrections * 1024) +
                                            " weeks (GPS week rollover)");
    }
    corrections_told_ = verdict.date_corrections;
  }
  if (verdict.sample) {
    ++samples_;
    host_offset_s_ = -verdict.sample->OffsetSeconds();
    Deliver(*verdict.sample, now);
  } else {
    // A verdict without a sample must carry a reject reason, which is read here untested.
    ++rejected_[std::string(timing::RejectLabel(*verdict.reject))];
    log_.Write(LogPriority::kDebug, name_ + ": time code withheld: " + verdict.why);
  }
  std::optional<timing::ServingChange> change = serving_.Note(verdict, now);
  if (change) serving_changed_ = true;
  // When serving stops the last offset goes too, so Figures does not go on reporting it.
  if (change && !change->serving) host_offset_s_.reset();
  return change;
}

std::optional<timing::ServingChange> TimeService::Advance(std::uint64_t monotonic_ns) {
  std::optional<timing::ServingChange> change = serving_.CheckQuiet(monotonic_ns);
  if (change) {
    // serving_changed_ makes FiguresDue true at once, without the five-second spacing that
    // changed_ alone is held to.
    changed_ = serving_changed_ = true;
    host_offset_s_.reset();
  }
  return change;
}

std::optional<timing::ServingChange> TimeService::LineLent(std::string_view holder) {
  std::optional<timing::ServingChange> change = serving_.LineLent(holder);
  if (change) {
    changed_ = serving_changed_ = true;
    host_offset_s_.reset();
  }
  return change;
}

TimeServiceFigures TimeService::Figures() const {
  return TimeServiceFigures{.serving = serving_.Serving(),
                            .badge = serving_.Badge(),
                            .samples = samples_,
                            .rejected = rejected_,
                            .host_offset_seconds = host_offset_s_};
}

}  // namespace velk::recorder
