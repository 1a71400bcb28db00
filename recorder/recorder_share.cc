// The recorder's glue to the shared line: velk's bytes to and from the LineShare, who holds the
// line, and velk's pages recorded as velkd's own.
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

void Recorder::ServiceShare(std::uint64_t now_ns) {
  ShareEnd& end = *machine_.share;
  std::array<std::uint8_t, kReadChunk> buffer;
  for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
    const LineTransfer got = end.Read(buffer);
    if (got.count == 0) break;
    // Bytes are the surest sign that velk is there (a notice can be missed).
    if (!share_->Held()) SetShareHeld(true, now_ns);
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
  if (end.TakeNotice()) SetShareHeld(end.Held(), now_ns);
  if (share_->phase() == LineShare::Phase::kHandover && session_) {
    session_->StopAfterCurrent();
  }
  if (!keeper_.line()) share_->Advance(false, now_ns);
  EndShareIfDone(now_ns);
  share_blocked_ = false;
  const std::span<const std::uint8_t> out = share_->ForVelk();
  if (!out.empty()) {
    const LineTransfer sent = end.Write(out);
    share_->VelkTook(sent.count);
    share_blocked_ = sent.count < out.size();
  }
}

void Recorder::SetShareHeld(bool held, std::uint64_t now_ns) {
  if (held == share_->Held()) return;
  share_->SetHeld(held, session_ && session_->Busy(), now_ns);
  if (time_service_) time_service_->Restart();
  speed_checked_ = false;
  machine_.log.Write(LogPriority::kInfo,
                     config_.name + (held ? ": velk has the line at " + machine_.share->Path() +
                                                "; velkd's own queries pause"
                                          : ": velk has let go of the line"));
  Snapshot now = last_.value_or(Snapshot{.utc_ms = machine_.host.UtcMs(), .monotonic_ns = now_ns});
  Publish(std::move(now));
  machine_.notifier.Status(StatusLine());
}

void Recorder::EndShareIfDone(std::uint64_t now_ns) {
  const bool own = share_->OwnQueriesAllowed();
  if (own == own_) return;
  own_ = own;
  if (!own) return;
  share_ended_ns_ = now_ns;  // silence is counted from here: velk's traffic was not ours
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
  EndShareIfDone(now_ns);
}

}  // namespace velk::recorder
