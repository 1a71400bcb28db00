// The recorder's glue to the line it lends: who holds it (the LineArbiter: velk through the
// shared pseudo-terminal, or a line-port client), velk's bytes to and from the LineShare, what
// the receiver says going to the holder, and velk's pages recorded as velkd's own. The line
// port's own side is recorder_port.cc.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "recorder/recorder.h"

namespace velk::recorder {

bool Recorder::WriteVelksByte(std::uint64_t now_ns) {
  if (const std::optional<std::uint8_t> byte = share_->ByteForReceiver(now_ns)) {
    const LineTransfer sent = keeper_.line()->Write(std::span(&*byte, 1));
    if (sent.gone) return false;
    if (sent.count == 1)
      share_->ByteSent(machine_.host.NowNs());
    else
      write_blocked_ = true;
  }
  return true;
}

void Recorder::ServiceLending(std::uint64_t now_ns) {
  if (machine_.share != nullptr) ServiceShare(now_ns);
  if (machine_.port != nullptr) ServicePort(now_ns);
  if (share_->phase() == LineShare::Phase::kHandover && session_) {
    session_->StopAfterCurrent();
  }
  if (!keeper_.line()) share_->Advance(false, now_ns);
  EndShareIfDone(now_ns);
}

Claimant Recorder::VelkClaimant() const {
  return {.kind = HolderKind::kVelk, .id = 0, .from = machine_.share->Path()};
}

void Recorder::ServiceShare(std::uint64_t now_ns) {
  ShareEnd& end = *machine_.share;
  std::array<std::uint8_t, kReadChunk> buffer;
  for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
    const LineTransfer got = end.Read(buffer);
    if (got.count == 0) break;
    // Bytes are the surest sign that velk is there (a notice can be missed).
    if (!velk_here_) VelkCame(now_ns);
    // Velk's keys while another holds the line go nowhere: the receiver is not velk's now.
    if (!arbiter_->Holds(VelkClaimant())) continue;
    if (!speed_checked_) {
      speed_checked_ = true;
      // Velk has set its speed before its first bytes: it need not be the line's, since velkd
      // passes characters, but a user who meant the same speed wants to know.
      const std::optional<unsigned> speed = end.Speed();
      if (speed && *speed != config_.speed) {
        machine_.log.Write(LogPriority::kNotice,
                           config_.name + ": velk set " + std::to_string(*speed) +
                               " bit/s on the shared line; the receiver's line stays at " +
                               std::to_string(config_.speed));
      }
    }
    // Without a line to the receiver, velk's bytes have nowhere to go.
    if (keeper_.line()) share_->FromVelk(std::span(buffer.data(), got.count), now_ns);
    if (got.count < buffer.size()) break;
  }
  // After the reads: a read can be what finds velk gone.
  if (end.TakeNotice()) {
    const bool held = end.Held();
    if (held && !velk_here_) VelkCame(now_ns);
    if (!held && velk_here_) VelkLeft(now_ns);
  }
}

void Recorder::VelkCame(std::uint64_t now_ns) {
  velk_here_ = true;
  velk_note_.clear();
  Claim(VelkClaimant(), now_ns);
}

void Recorder::VelkLeft(std::uint64_t now_ns) {
  velk_here_ = false;
  velk_note_.clear();
  const Claimant velk = VelkClaimant();
  if (arbiter_->Leave(velk)) {
    TakeLineBack(velk, now_ns);
  } else {
    machine_.log.Write(LogPriority::kInfo, config_.name + ": velk has gone without the line");
  }
}

std::string Recorder::HolderText(const Claimant& who) const {
  return who.kind == HolderKind::kVelk ? "velk at " + who.from : "a TCP client from " + who.from;
}

LineArbiter::Verdict Recorder::Claim(const Claimant& who, std::uint64_t now_ns) {
  // The line passes straight to a newcomer only while velkd has it. Velk back before the drain
  // after it ended gets it again at once: the receiver reads on from what velk typed before.
  const bool free = share_->OwnQueriesAllowed() ||
                    (who.kind == HolderKind::kVelk && last_holder_ == HolderKind::kVelk &&
                     share_->phase() == LineShare::Phase::kDraining);
  const LineArbiter::Verdict verdict = arbiter_->Ask(who, free);
  if (verdict == LineArbiter::Verdict::kGranted) {
    GiveLine(who, now_ns);
    return verdict;
  }
  const std::string holder =
      arbiter_->holder() ? HolderText(*arbiter_->holder()) : "the end of the last one's reply";
  const bool waits = verdict == LineArbiter::Verdict::kWaiting;
  machine_.log.Write(waits ? LogPriority::kInfo : LogPriority::kNotice,
                     config_.name + ": " + HolderText(who) +
                         (waits ? " waits for the line, held by " : " refused the line, held by ") +
                         holder);
  if (who.kind == HolderKind::kVelk) {
    velk_note_ =
        "\r\nvelkd: the receiver's line is held by " + holder +
        (waits ? "; velk gets it when it is free\r\n" : "; end velk and start it again later\r\n");
  }
  return verdict;
}

void Recorder::GiveLine(const Claimant& who, std::uint64_t now_ns) {
  share_->SetHeld(true, session_ && session_->Busy(), now_ns);
  if (time_service_) time_service_->Restart();
  last_holder_ = who.kind;
  LendTimeService();
  speed_checked_ = false;
  if (who.kind == HolderKind::kVelk) {
    velk_note_.clear();
    machine_.log.Write(LogPriority::kInfo, config_.name + ": velk has the line at " + who.from +
                                               "; velkd's own queries pause");
  } else {
    for (PortConnection& c : clients_) {
      if (!(c.who == who)) continue;
      c.gate.emplace(config_.line_port_writes, session_ ? session_->Echoes().value_or(true) : true);
      c.unfed.clear();  // what it said while it waited was for nobody
    }
    machine_.log.Write(LogPriority::kInfo,
                       config_.name + ": the line is lent to a TCP client from " + who.from +
                           "; velkd's own queries pause" +
                           (config_.line_port_writes ? " (every command passes)" : ""));
  }
  Publish(last_.value_or(Snapshot{.utc_ms = machine_.host.UtcMs(), .monotonic_ns = now_ns}));
  machine_.notifier.Status(StatusLine());
}

void Recorder::TakeLineBack(const Claimant& who, std::uint64_t now_ns) {
  share_->SetHeld(false, session_ && session_->Busy(), now_ns);
  if (time_service_) time_service_->Restart();
  time_lent_ = false;
  machine_.log.Write(LogPriority::kInfo,
                     config_.name + ": " +
                         (who.kind == HolderKind::kVelk ? std::string("velk")
                                                        : "the TCP client from " + who.from) +
                         " has let go of the line");
  Publish(last_.value_or(Snapshot{.utc_ms = machine_.host.UtcMs(), .monotonic_ns = now_ns}));
  machine_.notifier.Status(StatusLine());
}

void Recorder::EndShareIfDone(std::uint64_t now_ns) {
  // The line is free again: the next who waits has it before velkd's own queries start.
  if (share_->OwnQueriesAllowed() && !arbiter_->holder()) {
    if (std::optional<Claimant> next = arbiter_->GrantNext()) GiveLine(*next, now_ns);
  }
  const bool own = share_->OwnQueriesAllowed();
  if (own == own_) return;
  own_ = own;
  if (!own) return;
  share_ended_ns_ = now_ns;  // silence is counted from here: the other's traffic was not ours
  FlushClientReplies(now_ns);
  if (share_->Dropped() != dropped_told_) {
    machine_.log.Write(LogPriority::kWarning,
                       config_.name + ": " + std::to_string(share_->Dropped() - dropped_told_) +
                           " bytes of the shared line dropped (a side that did not read)");
    dropped_told_ = share_->Dropped();
  }
  machine_.log.Write(LogPriority::kInfo, config_.name + ": the line is velkd's again");
  if (identity_due_ && session_) {
    identity_due_ = false;
    session_->Connect(now_ns);
  } else if (session_) {
    session_->LineReturned(now_ns);
  }
}

void Recorder::AdvanceShare(std::uint64_t now_ns) {
  share_->Advance(session_->Busy(), now_ns);
  if (std::optional<status::FramedReply> page = share_->TakePage()) {
    const bool complete = page->outcome == status::ReplyOutcome::kComplete;
    if (complete) last_reply_utc_ms_ = machine_.host.UtcMs();
    PollResult poll{.page = std::move(*page), .complete_replies = complete ? 1 : 0};
    if (!complete) poll.problems.push_back("velk's page cut short");
    HandlePoll(std::move(poll), now_ns, true);
  }
  TakeClientReplies(now_ns);
  FeedClientLines();
  LendTimeService();
  EndShareIfDone(now_ns);
}

void Recorder::LendTimeService() {
  if (!time_service_ || time_lent_ || !share_->TakesReceiverBytes()) return;
  time_lent_ = true;
  const std::optional<timing::ServingChange> change =
      time_service_->LineLent(last_holder_ == HolderKind::kVelk ? "velk" : "a TCP client");
  if (change) TellServing(*change);
}

void Recorder::DeliverToHolder(std::uint64_t now_ns) {
  share_blocked_ = false;
  if (machine_.share != nullptr && velk_here_) {
    const bool velks = arbiter_->Holds(VelkClaimant());
    // Velk is shown the receiver's bytes while it holds the line, else why it does not.
    const std::span<const std::uint8_t> out =
        velks ? share_->ForVelk()
              : std::span(reinterpret_cast<const std::uint8_t*>(velk_note_.data()),
                          velk_note_.size());
    if (!out.empty()) {
      const LineTransfer sent = machine_.share->Write(out);
      share_blocked_ = sent.count < out.size();
      if (velks) {
        share_->VelkTook(sent.count);
      } else {
        velk_note_.erase(0, sent.count);
      }
    }
  }
  if (machine_.port != nullptr) WriteToClient(now_ns);
}

}  // namespace velk::recorder
