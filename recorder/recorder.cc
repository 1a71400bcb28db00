#include "recorder/recorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "recorder/poll_record.h"
#include "recorder/probe.h"
#include "status/page_reader.h"
#include "status/rollover.h"
#include "store/export.h"

namespace velk::recorder {
namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000;
constexpr int kDataUnavailable = -230;
// After velk lets go, the line is ours again once this many pauses have passed without a byte.
constexpr std::uint64_t kShareQuietCharacters = 50;

std::uint64_t SecondsNs(double seconds) {
  return static_cast<std::uint64_t>(seconds * static_cast<double>(kSecondNs));
}

std::string DateText(const status::CivilDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

Recorder::Recorder(const RecorderConfig& config, DaemonMachine& machine, store::Store& store,
                   SnapshotHolder& published)
    : config_(config),
      machine_(machine),
      published_(published),
      interval_ns_(SecondsNs(config.interval_s)),
      silent_after_ns_(SecondsNs(config.interval_s) *
                       static_cast<std::uint64_t>(std::max(1, config.silent_intervals))),
      keeper_(machine.lines, machine.log, config.name,
              LineRequest{.path = config.device, .speed = config.speed, .format = config.line}),
      schedule_(SecondsNs(config.interval_s), SecondsNs(config.page_interval_s)),
      thresholds_({.tfom_above = config.tfom_threshold, .hold_ns = SecondsNs(config.event_hold_s)}),
      limiter_(config.event_limit),
      writer_(store, machine.host, machine.log, counter_, config.name, config.keep_days,
              interval_ns_),
      oscillator_({.holdover_limit_s = config.holdover_limit_s,
                   .budget_warn_s = config.budget_warn_s,
                   .efc_warn_days = config.efc_warn_days,
                   .efc_hz_per_percent = config.efc_hz_per_percent,
                   .hold_ns = SecondsNs(config.event_hold_s)}) {
  if (config.time_service) {
    time_service_.emplace(config, machine.time, machine.log, status::BuildDate());
  }
  SeedOscillator(store);
  if (machine_.share != nullptr || machine_.port != nullptr) {
    arbiter_.emplace(config.line_port_busy);
    share_.emplace(ShareTiming{.pause_ns = CommandPauseNs(config.speed),
                               .reply_timeout_ns = SecondsNs(config.reply_timeout_s),
                               .quiet_ns = kShareQuietCharacters * CommandPauseNs(config.speed)});
  }
  if (machine_.mqtt != nullptr && config.mqtt) {
    home_.emplace(*machine_.mqtt, config.mqtt->prefix, config.name);
  }
}

void Recorder::SeedOscillator(const store::Store& store) {
  const std::int64_t now_ms = machine_.host.UtcMs();
  const std::int64_t from_ms = now_ms - static_cast<std::int64_t>(kAgeingBins * kAgeingBinS * 1000);
  const bool read =
      store.VisitLockedControl(from_ms, now_ms + 1, [this](std::int64_t t, double efc) {
        oscillator_.Seed(static_cast<double>(t) / 1e3, efc);
        return true;
      });
  oscillator_.SeedDone();
  // Without it the ageing is learnt again from the readings to come.
  if (!read) {
    machine_.log.Write(LogPriority::kWarning,
                       config_.name + ": the recorded oscillator control cannot be read (" +
                           store.read_error() + "): its ageing is learnt again");
  }
}

int Recorder::Run() {
  keep_alive_ns_ = machine_.notifier.KeepAliveIntervalNs();
  machine_.log.Write(LogPriority::kInfo,
                     config_.name + ": recording " + config_.device + " into " + config_.data_dir);
  if (machine_.port != nullptr) {
    machine_.log.Write(LogPriority::kInfo, config_.name + ": the line is lent on " +
                                               machine_.port->Address() +
                                               " to one TCP client at a time" +
                                               (config_.line_port_writes ? "" : ", queries only"));
    if (config_.line_port_writes) {
      machine_.log.Write(LogPriority::kWarning,
                         config_.name +
                             ": --line-port-writes: its clients may send every "
                             "command, and a write can restart the receiver's survey "
                             "or put the reference in holdover");
    }
  }
  Publish(Snapshot{.utc_ms = machine_.host.UtcMs(), .monotonic_ns = machine_.host.NowNs()});
  while (!machine_.host.EndRequested()) {
    const std::uint64_t now = machine_.host.NowNs();
    if (keeper_.OpenDue(now)) TryConnect(now);
    if (!ready_told_) {
      machine_.notifier.Ready();
      ready_told_ = true;
    }
    if (share_) ServiceLending(now);
    if (keeper_.line() && !ServiceLine(now)) LoseLine(now);
    if (share_) DeliverToHolder(now);
    Background(now);
    for (const Event& event : limiter_.TakeDue(machine_.host.NowNs())) Notify(event);
    // Counts that moved without a new snapshot (a poll given up, an event of the line) are
    // published with the last figures.
    if (counter_.TakeChanged() || (time_service_ && time_service_->FiguresDue(now))) {
      Publish(last_.value_or(Snapshot{.utc_ms = machine_.host.UtcMs(), .monotonic_ns = now}));
    }
    WaitForWork(machine_.host.NowNs());
  }
  for (const EventLimiter::HeldBack& held : limiter_.StillHeld()) {
    machine_.log.Write(LogPriority::kNotice,
                       config_.name + ": " + std::to_string(held.count) + " " +
                           std::string(EventKindName(held.latest.kind)) +
                           " events held back by the rate limit since " +
                           IsoTime(held.since_utc_ms) + " were not told (they are recorded); " +
                           "the last: " + held.latest.text);
  }
  machine_.notifier.Stopping();
  machine_.log.Write(LogPriority::kInfo, config_.name + ": stopping");
  keeper_.Close();  // the line's settings are put back before the store closes
  return 0;
}

void Recorder::TryConnect(std::uint64_t now_ns) {
  const LineKeeper::Opened opened = keeper_.TryOpen(now_ns);
  if (!opened.ok) {
    machine_.notifier.Status("waiting for " + config_.device + ": " + opened.error);
    return;
  }
  if (opened.reconnect) counter_.CountReconnect();
  write_blocked_ = false;
  connected_ns_ = now_ns;
  session_.emplace(SessionTiming{.pause_ns = CommandPauseNs(config_.speed),
                                 .reply_timeout_ns = SecondsNs(config_.reply_timeout_s)},
                   config_.time_service);
  if (time_service_) time_service_->Restart();
  no_time_code_told_ = false;
  if (share_ && !share_->OwnQueriesAllowed()) {
    identity_due_ = true;  // velk has the line: nothing of ours goes now
  } else {
    session_->Connect(now_ns);
  }
  schedule_.Restart(now_ns);
  machine_.log.Write(LogPriority::kInfo, config_.name + ": " + config_.device + " open");
  if (line_lost_told_) {
    Tell(MakeEvent(machine_.host.UtcMs(), EventKind::kLine, "lost", "up",
                   "line to " + config_.device + " back", LogPriority::kNotice));
    line_lost_told_ = false;
  }
  machine_.notifier.Status(StatusLine());
}

void Recorder::LoseLine(std::uint64_t now_ns) {
  keeper_.Lose(now_ns);
  if (share_) {
    share_->LineLost();
    TakeClientReplies(now_ns);  // a client's reply cut short tells its gate the line is free
  }
  session_.reset();
  if (time_service_) time_service_->Restart();
  if (!line_lost_told_) {
    Tell(MakeEvent(machine_.host.UtcMs(), EventKind::kLine, "up", "lost",
                   "line to " + config_.device + " lost", LogPriority::kWarning));
    line_lost_told_ = true;
  }
  Snapshot gone = last_.value_or(Snapshot{});
  gone.utc_ms = machine_.host.UtcMs();
  gone.monotonic_ns = now_ns;
  Publish(std::move(gone));
  machine_.notifier.Status("line to " + config_.device + " lost, retrying");
}

bool Recorder::ServiceLine(std::uint64_t now_ns) {
  std::array<std::uint8_t, kReadChunk> buffer;
  bool got_bytes = false;
  // The receiver's bytes are the holder's (and the share's framing's) while another holds the
  // line.
  const bool velks = share_ && share_->TakesReceiverBytes();
  // Read while a command goes out too: what the receiver says before the command has all gone
  // (the identity a unit sends when the port opens, a stray prompt) is told from the reply by
  // when it came.
  for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
    const LineTransfer got = keeper_.line()->Read(buffer);
    if (got.gone) return false;
    if (got.count == 0) break;
    got_bytes = true;
    if (velks)
      share_->FromReceiver(std::span(buffer.data(), got.count), now_ns);
    else
      session_->Feed(std::span(buffer.data(), got.count), now_ns,
                     {.utc_ns = got.utc_ns, .monotonic_ns = got.monotonic_ns});
    if (got.count < buffer.size()) break;  // that was all there was
  }
  // Another wants the line: the query in flight is velkd's last for now.
  if (share_ && !share_->OwnQueriesAllowed()) session_->StopAfterCurrent();
  session_->Advance(now_ns);
  if (session_->LastCompleteNs()) keeper_.Answered();
  NoteReplies();
  // More of this reply is on its way: let it gather before looking again (not for velk, who
  // shows each byte as it comes, nor before a time code's first byte, read as it comes).
  if (got_bytes && !velks && session_->Busy() && !session_->Sending() &&
      !session_->AwaitingTimeCode()) {
    read_pause_until_ns_ = now_ns + kGatherCharacters * CommandPauseNs(config_.speed) / 2;
  }

  if (std::optional<status::Identity> identity = session_->TakeIdentity()) {
    if (identity != identity_) {
      machine_.log.Write(LogPriority::kInfo, config_.name + ": receiver " + identity->maker + " " +
                                                 identity->model + " serial " + identity->serial +
                                                 " firmware " + identity->firmware);
    }
    identity_ = std::move(identity);
  }
  if (std::optional<PollResult> poll = session_->TakePoll()) HandlePoll(std::move(*poll), now_ns);
  if (std::optional<TimeCodeReply> code = session_->TakeTimeCode()) HandleTimeCode(*code, now_ns);
  if (share_) AdvanceShare(now_ns);
  CheckSilence(now_ns);

  const bool own = !share_ || share_->OwnQueriesAllowed();
  if (own && !session_->Busy() && schedule_.PollDue(now_ns)) {
    session_->BeginPoll(schedule_.BeginPoll(now_ns), now_ns);
  } else if (own && !session_->Busy() && time_service_ && now_ns >= next_code_ns_) {
    if (!session_->CommandFor(Query::kTimeCode).empty()) {
      session_->AskTimeCode(now_ns);
    } else if (!no_time_code_told_) {
      no_time_code_told_ = true;
      machine_.log.Write(LogPriority::kError, config_.name +
                                                  ": the receiver refuses :PTIM:TCOD?: no time "
                                                  "to serve until the line is opened again");
    }
  }
  write_blocked_ = false;
  return share_ && share_->TakesReceiverBytes() ? WriteVelksByte(now_ns) : WriteOwnByte();
}

bool Recorder::WriteOwnByte() {
  if (const std::optional<std::uint8_t> byte = session_->ByteDue(machine_.host.NowNs())) {
    const LineTransfer sent = keeper_.line()->Write(std::span(&*byte, 1));
    if (sent.gone) return false;
    if (sent.count == 1)
      session_->ByteSent(machine_.host.NowNs());
    else
      write_blocked_ = true;
  }
  return true;
}

void Recorder::CheckSilence(std::uint64_t now_ns) {
  if (share_ && !own_) return;  // another's conversation: no silence of ours to tell
  const std::uint64_t heard =
      std::max({connected_ns_, share_ended_ns_, session_->LastCompleteNs().value_or(0)});
  const bool silent = now_ns >= heard + silent_after_ns_;
  if (silent == silent_) return;
  // Replies again only once a reply has come since the silence began.
  if (!silent && !session_->LastCompleteNs()) return;
  silent_ = silent;
  const std::string intervals = std::to_string(config_.silent_intervals);
  Tell(silent ? MakeEvent(machine_.host.UtcMs(), EventKind::kSilent, "replying", "silent",
                          "receiver silent for " + intervals + " intervals", LogPriority::kWarning)
              : MakeEvent(machine_.host.UtcMs(), EventKind::kSilent, "silent", "replying",
                          "receiver replying again", LogPriority::kNotice));
}

void Recorder::NoteReplies() {
  const std::optional<std::uint64_t> heard = session_->LastCompleteNs();
  if (!heard || heard == noted_reply_ns_) return;
  noted_reply_ns_ = heard;
  const std::uint64_t ago_ns = machine_.host.NowNs() - std::min(*heard, machine_.host.NowNs());
  last_reply_utc_ms_ = machine_.host.UtcMs() - static_cast<std::int64_t>(ago_ns / 1'000'000);
}

void Recorder::HandlePoll(PollResult poll, std::uint64_t now_ns, bool velks) {
  const std::int64_t utc = machine_.host.UtcMs();
  for (const std::string& problem : poll.problems) {
    machine_.log.Write(LogPriority::kDebug, config_.name + ": " + problem);
  }
  for (const PollError failure : poll.failures) counter_.Count(failure);
  // -230 is how the receiver says a figure is not there now; that figure stays absent, and
  // nothing more is to be said. Any other error is the receiver's complaint about us.
  for (const status::SystemError& error : poll.errors) {
    if (error.number == kDataUnavailable) continue;
    counter_.Count(PollError::kReceiverError);
    machine_.log.Write(LogPriority::kWarning, config_.name + ": receiver error " +
                                                  std::to_string(error.number) + " \"" +
                                                  error.text + "\"");
  }
  if (!poll.answered && poll.complete_replies == 0) return;  // nothing to record

  std::vector<Event> events;
  store::PollRecord record;
  if (poll.page) {
    std::string text = JoinLines(poll.page->lines);
    const status::StatusReport report = status::ReadStatusPage(*poll.page);
    if (report.complete) {
      // The rows that were read are right; that some are missing (lost on the line, or in a
      // form not read) is told, never passed over as a page with fewer satellites.
      if (const std::optional<std::string> why = status::SatelliteCountsProblem(report)) {
        counter_.Count(PollError::kPageCounts);
        machine_.log.Write(LogPriority::kWarning,
                           config_.name + ": status page satellites: " + *why);
      }
      page_ = ReadPageFacts(report, utc);
      record.satellites = SatellitesOf(report, utc);
      if (page_->date_corrections != date_corrections_told_ && page_->corrected_time) {
        if (page_->date_corrections > 0) {
          events.push_back(MakeEvent(
              utc, EventKind::kDateCorrected, DateText(*report.time),
              DateText(*page_->corrected_time),
              "receiver date " + DateText(*report.time) + " corrected by " +
                  std::to_string(page_->date_corrections * status::kRolloverWeeks) + " weeks",
              LogPriority::kWarning));
        }
        date_corrections_told_ = page_->date_corrections;
      }
    } else {
      // A page that ended with its prompt but stops half-way (a dropped stretch of the line) is
      // cut short as much as one that never ended, which the session counted already.
      if (!velks && poll.page->outcome == status::ReplyOutcome::kComplete) {
        counter_.Count(PollError::kCutShort);
      }
      machine_.log.Write(LogPriority::kInfo, config_.name + ": status page incomplete (" +
                                                 std::to_string(poll.page->lines.size()) +
                                                 " lines); its figures are not taken");
    }
    record.page =
        store::PageRecord{.time_ms = utc, .bytes = std::move(text), .complete = report.complete};
  }

  Snapshot snapshot = MakeSnapshot(poll.replies, page_ ? &*page_ : nullptr, utc, now_ns);
  if (time_service_) {
    const bool held = snapshot.figures.holdover.value_or(false);
    time_service_->NoteHoldover(held ? snapshot.figures.holdover_duration_s : std::nullopt, now_ns);
  }
  snapshot.identity = identity_;
  snapshot.silent = silent_;
  // A page poll of velkd's own brings the page-borne figures, present or not, all at once.
  if (poll.page && !velks) {
    page_figures_ = PageFiguresOf(snapshot.figures);
    page_figures_utc_ms_ = utc;
  }
  snapshot.page_figures = page_figures_;
  snapshot.page_figures_utc_ms = page_figures_utc_ms_;
  std::vector<Event> oscillator_events = oscillator_.Observe(snapshot);
  if (last_) {
    std::vector<Event> changes = CompareSnapshots(*last_, snapshot);
    events.insert(events.end(), changes.begin(), changes.end());
  } else {
    machine_.log.Write(LogPriority::kInfo,
                       config_.name + ": " + std::string(StateName(snapshot.state)));
  }
  std::vector<Event> crossed = thresholds_.Observe(snapshot);
  events.insert(events.end(), crossed.begin(), crossed.end());
  events.insert(events.end(), oscillator_events.begin(), oscillator_events.end());
  for (const Event& event : events) Tell(event);
  record.sample = SampleOf(snapshot);
  for (const Event& event : events) record.events.push_back(RecordOf(event));
  last_ = snapshot;
  Publish(std::move(snapshot));
  Record(std::move(record));
  machine_.notifier.Status(StatusLine());
}

void Recorder::HandleTimeCode(const TimeCodeReply& reply, std::uint64_t now_ns) {
  if (std::optional<timing::ServingChange> change = time_service_->OnCode(reply)) {
    TellServing(*change);
  }
  next_code_ns_ = time_service_->LastOnCadence() ? now_ns : now_ns + kCodePauseNs;
}

void Recorder::TellServing(const timing::ServingChange& change) {
  Tell(change.serving
           ? MakeEvent(machine_.host.UtcMs(), EventKind::kTimeService, "withheld", "serving",
                       "serving time to the NTP daemon", LogPriority::kNotice)
           : MakeEvent(machine_.host.UtcMs(), EventKind::kTimeService, "serving", "withheld",
                       "time withheld: " + change.reason, LogPriority::kWarning));
}

void Recorder::Tell(const Event& event) {
  counter_.Count(event.kind);
  if (std::optional<Event> told = limiter_.Pass(event, machine_.host.NowNs())) {
    Notify(*told);
  } else {
    counter_.CountHeldBack(event.kind);
    if (limiter_.HeldCount(event.kind) == 1) {
      machine_.log.Write(LogPriority::kNotice,
                         config_.name + ": more than " + std::to_string(config_.event_limit) + " " +
                             std::string(EventKindName(event.kind)) +
                             " events in an hour: the rest are held back, and told as one when "
                             "the hour has room (all are recorded)");
    }
    machine_.log.Write(LogPriority::kInfo,
                       EventLogLine(config_.name + ": held back by the rate limit", event));
  }
  // Events of a poll are stored with it; the others (line, silence, disk, store, time service)
  // on their own, but not into a store that has just refused a write.
  if (event.kind == EventKind::kLine || event.kind == EventKind::kSilent ||
      event.kind == EventKind::kDisk || event.kind == EventKind::kTimeService ||
      (event.kind == EventKind::kStore && !writer_.failing())) {
    writer_.WriteEvents({event});
  }
}

void Recorder::Notify(const Event& event) {
  machine_.log.Write(event.priority, EventLogLine(config_.name, event));
  if (machine_.hook != nullptr) machine_.hook->Deliver(HookInvocationFor(config_.name, event));
  if (home_) home_->Told(event);
}

void Recorder::Record(store::PollRecord record) {
  if (std::optional<Event> disk = writer_.WritePoll(std::move(record))) Tell(*disk);
}

void Recorder::Background(std::uint64_t now_ns) {
  if (time_service_) {
    if (std::optional<timing::ServingChange> change = time_service_->Advance(now_ns)) {
      TellServing(*change);
    }
  }
  if (keep_alive_ns_ && now_ns >= next_keep_alive_ns_) {
    machine_.notifier.KeepAlive();
    next_keep_alive_ns_ = now_ns + *keep_alive_ns_;
  }
  // Retention between polls, never while a reply is on its way.
  const bool between_polls = !session_ || !session_->Busy();
  if (between_polls) writer_.Retain(now_ns);
}

void Recorder::Publish(Snapshot snapshot) {
  snapshot.line_up = keeper_.line() != nullptr;
  const std::optional<Claimant> holder = arbiter_ ? arbiter_->holder() : std::nullopt;
  snapshot.line_shared = holder.has_value();
  snapshot.line_holder = HolderName(holder ? holder->kind : HolderKind::kVelkd);
  snapshot.line_holder_from = holder ? holder->from : std::string();
  snapshot.silent = silent_;
  snapshot.last_reply_utc_ms = last_reply_utc_ms_;
  snapshot.not_recording = writer_.Problem();
  snapshot.counts = counter_.Counts();
  // The ageing as analysed, also while the line is away (the dashboard's trend and forecast).
  snapshot.ageing = oscillator_.shown();
  counter_.TakeChanged();  // these counts are out now
  if (time_service_) {
    snapshot.time_service = time_service_->Figures();
    time_service_->FiguresOut(machine_.host.NowNs());
  }
  auto published = std::make_shared<const Snapshot>(std::move(snapshot));
  if (home_) home_->Published(*published);
  published_.Publish(std::move(published));
}

void Recorder::WaitForWork(std::uint64_t now_ns) {
  // Retention waits for the end of a poll (which wakes the loop anyway).
  const bool between_polls = !session_ || !session_->Busy();
  std::uint64_t until = between_polls ? writer_.NextRetentionNs().value_or(UINT64_MAX) : UINT64_MAX;
  if (keep_alive_ns_) until = std::min(until, next_keep_alive_ns_);
  LineDevice* const line = keeper_.line();
  if (!line) {
    until = std::min(until, keeper_.next_attempt_ns());
  } else {
    if (const std::optional<std::uint64_t> wake = session_->NextWakeNs()) {
      until = std::min(until, *wake);
    }
    const bool own = !share_ || own_;
    if (own && !session_->Busy()) until = std::min(until, schedule_.NextPollNs());
    if (own && !session_->Busy() && time_service_ &&
        !session_->CommandFor(Query::kTimeCode).empty()) {
      until = std::min(until, next_code_ns_);
    }
    const std::uint64_t heard =
        std::max({connected_ns_, share_ended_ns_, session_->LastCompleteNs().value_or(0)});
    if (own && !silent_) until = std::min(until, heard + silent_after_ns_);
  }
  if (share_) {
    if (const std::optional<std::uint64_t> wake = share_->NextWakeNs()) {
      until = std::min(until, *wake);
    }
  }
  if (time_service_) {
    if (const std::optional<std::uint64_t> wake = time_service_->NextWakeNs()) {
      until = std::min(until, *wake);
    }
  }
  if (const std::optional<std::uint64_t> due = limiter_.NextDueNs()) until = std::min(until, *due);
  // While a reply gathers, the line waits until its pause ends.
  const bool gathering = line != nullptr && now_ns < read_pause_until_ns_;
  if (gathering) until = std::min(until, read_pause_until_ns_);
  // While a command of ours goes out, the wake for each of its bytes reads what came before it
  // (its echo): the line need not wake the loop between two bytes as well.
  const bool sending = session_ && session_->Sending() && !(share_ && share_->TakesReceiverBytes());
  const bool readable = line != nullptr && !gathering && !sending;
  const bool client_blocked =
      std::any_of(clients_.begin(), clients_.end(), [](const auto& c) { return c.writable; });
  if (until <= now_ns && !write_blocked_ && !share_blocked_ && !client_blocked) return;
  DaemonWait wait{
      .until_ns = until == UINT64_MAX ? std::nullopt : std::optional(std::max(until, now_ns)),
      .line = line,
      .readable = readable,
      .writable = write_blocked_,
      .share = machine_.share,
      .share_writable = share_blocked_,
      .device_watch = keeper_.watch()};
  if (machine_.port != nullptr) WatchClients(wait);
  machine_.host.Wait(wait);
}

std::string Recorder::StatusLine() const {
  if (!keeper_.line()) return "line to " + config_.device + " lost, retrying";
  if (arbiter_ && arbiter_->holder()) {
    const Claimant& holder = *arbiter_->holder();
    return holder.kind == HolderKind::kVelk ? "line shared with velk at " + holder.from
                                            : "line lent to a TCP client from " + holder.from;
  }
  if (!last_) return "connected to " + config_.device;
  std::string line(StateName(last_->state));
  const ReceiverFigures& f = last_->figures;
  if (f.outputs_valid) line += *f.outputs_valid ? ", outputs valid" : ", outputs invalid";
  if (f.tfom) line += ", TFOM " + std::to_string(*f.tfom);
  if (f.satellites_tracked) line += ", " + std::to_string(*f.satellites_tracked) + " satellites";
  if (silent_) line += ", silent";
  if (writer_.disk_full()) line += ", disk full: paused";
  if (writer_.failing()) line += ", not recording (the database refuses writes)";
  return line;
}

std::string StorePath(const RecorderConfig& config) {
  return store::DatabaseFile(config.data_dir, config.name);
}

std::unique_ptr<StoreLock> LockStore(const RecorderConfig& config, StoreLocks& locks,
                                     DaemonLog& log) {
  const std::string path = StorePath(config);
  StoreLockTake take = locks.Take(path + ".lock");
  if (!take.lock) {
    log.Write(LogPriority::kError,
              config.name + ": " + path +
                  (take.held_elsewhere ? " is being recorded by another velkd (its lock " + path +
                                             ".lock is " + take.error + "); not started"
                                       : " cannot be recorded: " + take.error + "; not started"));
  }
  return std::move(take.lock);
}

namespace {

// --line auto: the formats tried in turn, each with the identity, until one gives it clean; the
// tries start over after a pause that doubles up to the longest retry, until an end is asked for.
std::optional<LineFormat> FindLineFormat(const RecorderConfig& config, DaemonMachine& machine) {
  std::uint64_t pause_ns = kFirstRetryNs;
  while (!machine.host.EndRequested()) {
    const ProbeReport report = RunProbe({.device = config.device,
                                         .speed = config.speed,
                                         .reply_timeout_ns = SecondsNs(config.reply_timeout_s),
                                         .identity_only = true},
                                        machine.host, machine.lines);
    if (report.format) {
      machine.log.Write(LogPriority::kInfo, config.name + ": line " + config.device + " is " +
                                                LineFormatName(*report.format) + " (--line auto)");
      return report.format;
    }
    std::string tries;
    for (const ProbeReport::Try& t : report.tried) {
      tries += (tries.empty() ? "" : "; ") + LineFormatName(t.format) + " " + t.outcome;
    }
    machine.log.Write(LogPriority::kWarning,
                      config.name + ": --line auto: no format answered on " + config.device +
                          (report.error.empty() ? "" : " (" + report.error + ")") +
                          (tries.empty() ? "" : ": " + tries) + "; trying again");
    machine.host.Wait(DaemonWait{.until_ns = machine.host.NowNs() + pause_ns});
    pause_ns = std::min(pause_ns * 2, kLastRetryNs);
  }
  return std::nullopt;
}

}  // namespace

int RunRecorder(const RecorderConfig& given, DaemonMachine& machine, SnapshotHolder& published) {
  RecorderConfig config = given;
  const std::string path = StorePath(config);
  store::OpenResult opened = store::Store::Open(path);
  if (!opened.store) {
    machine.log.Write(LogPriority::kError,
                      config.name + ": cannot open " + path + ": " + opened.error);
    machine.notifier.Stopping();
    return 1;
  }
  if (config.line_auto) {
    const std::optional<LineFormat> found = FindLineFormat(config, machine);
    if (!found) {
      machine.notifier.Stopping();
      return 0;  // an end was asked for before any format answered
    }
    config.line = *found;
  }
  Recorder recorder(config, machine, *opened.store, published);
  return recorder.Run();
}

}  // namespace velk::recorder
