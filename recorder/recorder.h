// Recorder: velkd's run loop for one receiver, from start to an end request.
//
// It opens the line (again and again when it goes: after 1 s, doubling to 30 s, and at once when
// the device's path appears again while it is away, the backoff starting over), talks with the
// receiver through a ReceiverSession on the Schedule, turns each poll into a Snapshot with the
// health model, records the events the rules find and tells them within their kinds' rate
// limit (log, hook, MQTT), writes one PollRecord per
// poll, publishes the latest snapshot, runs the store's retention steps between polls and keeps
// the service manager informed. A full disk pauses recording (with an event) until a write
// succeeds again; nothing else the machine does ends the loop. With a shared line (the
// machine's ShareEnd) velk can take the line, and with a line port (the machine's LinePort) a TCP
// client can: one at a time, as the LineArbiter decides; the LineShare then decides whose bytes
// go, the pages velk asks for and the queries a client asks (through its PortGate) are recorded,
// and the snapshot says who holds the line. It counts what
// its metrics count (failed queries, events, reconnects) and notes the last complete reply;
// every snapshot it publishes carries them. Its parts, by concern: keeping the line (LineKeeper:
// open, backoff, reconnect, the watch on the path), the session on it, the shared line's glue
// (recorder_share.cc), and the store's side (RecordWriter: the records, the full disk, the
// retention). With --mqtt each snapshot and event also goes to Home Assistant through the
// machine's MqttLink (HomeAssistantFeed). Owns them, the counts and the recorder's state; the
// machine and the store are the caller's.
//
// With the time service (--time-service) the time code is asked whenever the line is velkd's
// and no poll is due, one at a time: the receiver answers it on its own once-a-second cadence,
// so the polls and the page go between two codes. Each code goes to the TimeService with the
// clocks of the read that brought its first byte; serving that starts or stops is an event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/daemon_machine.h"
#include "platform/store_lock.h"
#include "recorder/config.h"
#include "recorder/counts.h"
#include "recorder/event_limit.h"
#include "recorder/events.h"
#include "recorder/health.h"
#include "recorder/home_assistant.h"
#include "recorder/line_arbiter.h"
#include "recorder/line_keeper.h"
#include "recorder/line_share.h"
#include "recorder/oscillator_watch.h"
#include "recorder/port_gate.h"
#include "recorder/record_writer.h"
#include "recorder/schedule.h"
#include "recorder/session.h"
#include "recorder/snapshot.h"
#include "recorder/thresholds.h"
#include "recorder/time_service.h"
#include "status/civil_date.h"
#include "store/store.h"

namespace velk::recorder {

// While a reply comes in, its bytes are gathered this many character times at a time rather
// than one wake-up per byte (a page is 2 kB; the line's buffer holds several times that).
inline constexpr std::uint64_t kGatherCharacters = 32;
// After a reply that was no time code at all (a refusal, another form, the same second again)
// the next is asked this much later, so that a receiver that does not keep the cadence is not
// asked as fast as the line goes.
inline constexpr std::uint64_t kCodePauseNs = 500'000'000;
// Each pass of the loop reads at most this many chunks from a side, so that a babbling line
// still lets the loop do its work.
inline constexpr std::size_t kReadChunk = 512;
inline constexpr int kMaxReadsPerPass = 16;

class Recorder {
 public:
  Recorder(const RecorderConfig& config, DaemonMachine& machine, store::Store& store,
           SnapshotHolder& published);

  // Records until an end is requested; the exit status (0).
  int Run();

 private:
  // The ageing carried on from the control the store holds (recorder.cc).
  void SeedOscillator(const store::Store& store);
  // The line (recorder.cc).
  void TryConnect(std::uint64_t now_ns);
  void LoseLine(std::uint64_t now_ns);
  bool ServiceLine(std::uint64_t now_ns);  // false when the line went
  bool WriteOwnByte();                     // false when the line went
  void CheckSilence(std::uint64_t now_ns);
  // The line lent to others (recorder_share.cc): who holds it, velk's side, what goes to the
  // holder.
  void ServiceLending(std::uint64_t now_ns);  // before the line's own service
  void ServiceShare(std::uint64_t now_ns);
  void VelkCame(std::uint64_t now_ns);
  void VelkLeft(std::uint64_t now_ns);
  Claimant VelkClaimant() const;
  LineArbiter::Verdict Claim(const Claimant& who, std::uint64_t now_ns);
  void GiveLine(const Claimant& who, std::uint64_t now_ns);
  void TakeLineBack(const Claimant& who, std::uint64_t now_ns);
  std::string HolderText(const Claimant& who) const;
  void EndShareIfDone(std::uint64_t now_ns);
  bool WriteVelksByte(std::uint64_t now_ns);
  void AdvanceShare(std::uint64_t now_ns);     // with the line open, after velkd's own reads
  void DeliverToHolder(std::uint64_t now_ns);  // after the line's own service
  // The line port's clients (recorder_port.cc).
  void ServicePort(std::uint64_t now_ns);
  void AcceptClients(std::uint64_t now_ns);
  void ReadClients(std::uint64_t now_ns);
  void FeedClientLines();
  void TakeClientReplies(std::uint64_t now_ns);
  void FlushClientReplies(std::uint64_t now_ns);
  void WriteToClient(std::uint64_t now_ns);
  void DropClient(std::size_t index, const std::string& why, std::uint64_t now_ns);
  void WatchClients(DaemonWait& wait) const;
  // The line is lent now (the code in flight, if any, handled): the time is withheld.
  void LendTimeService();
  void NoteReplies();
  // `velks`: a page velk asked for, not one of velkd's queries (not counted when it fails).
  void HandlePoll(PollResult poll, std::uint64_t now_ns, bool velks = false);
  void HandleTimeCode(const TimeCodeReply& reply, std::uint64_t now_ns);
  void TellServing(const timing::ServingChange& change);
  // Records the event, and tells it within its kind's rate limit.
  void Tell(const Event& event);
  void Notify(const Event& event);  // the log at its priority, the hook, MQTT
  void Record(store::PollRecord record);
  void Background(std::uint64_t now_ns);
  void Publish(Snapshot snapshot);
  void WaitForWork(std::uint64_t now_ns);
  std::string StatusLine() const;

  const RecorderConfig config_;
  DaemonMachine& machine_;
  SnapshotHolder& published_;
  const std::uint64_t interval_ns_;
  const std::uint64_t silent_after_ns_;

  // The line and the session on it.
  LineKeeper keeper_;
  std::optional<ReceiverSession> session_;  // while the line is open
  Schedule schedule_;
  bool write_blocked_ = false;
  std::uint64_t read_pause_until_ns_ = 0;  // bytes of a reply left to gather in the line's buffer
  bool line_lost_told_ = false;
  std::uint64_t connected_ns_ = 0;

  // What the receiver said, and what was made of it.
  std::optional<status::Identity> identity_;
  std::optional<PageFacts> page_;
  int date_corrections_told_ = 0;
  std::optional<Snapshot> last_;  // the last poll's, compared with the next
  ReceiverFigures page_figures_;  // velkd's last page poll's page-borne figures
  std::optional<std::int64_t> page_figures_utc_ms_;
  ThresholdWatch thresholds_;
  EventLimiter limiter_;
  bool silent_ = false;
  std::optional<std::uint64_t> noted_reply_ns_;  // the session's last complete reply, as noted
  std::optional<std::int64_t> last_reply_utc_ms_;
  RecorderCounter counter_;

  // The store, and the service manager.
  RecordWriter writer_;
  OscillatorWatch oscillator_;
  bool ready_told_ = false;
  std::optional<std::uint64_t> keep_alive_ns_;
  std::uint64_t next_keep_alive_ns_ = 0;

  std::optional<HomeAssistantFeed> home_;  // with --mqtt
  // The line lent to others (with --share or --line-port).
  std::optional<LineShare> share_;
  std::optional<LineArbiter> arbiter_;
  bool share_blocked_ = false;  // velk's side took no more bytes
  bool velk_here_ = false;      // velk has the shared line open (and has asked for it)
  std::string velk_note_;       // why velk does not have the line, for its screen
  HolderKind last_holder_ = HolderKind::kVelkd;
  bool speed_checked_ = false;  // velk's speed looked at, since it took the line
  bool identity_due_ = false;   // the line came while velk held it: ask once it lets go
  std::uint64_t share_ended_ns_ = 0;
  bool own_ = true;  // the line was velkd's at the last look
  std::uint64_t dropped_told_ = 0;

  std::optional<TimeService> time_service_;  // with --time-service
  std::uint64_t next_code_ns_ = 0;           // the time code may be asked from then on
  bool no_time_code_told_ = false;           // the receiver knows no time code: said once
  // The line port's clients: the holder and those who wait.
  struct PortConnection {
    std::unique_ptr<PortClient> client;
    Claimant who;
    std::optional<PortGate> gate;  // since it holds the line
    std::string unfed;             // bytes read that its gate did not take yet
    bool writable = false;         // it took fewer bytes than it was given
  };
  std::vector<PortConnection> clients_;
  std::uint64_t next_client_ = 1;
  PollReplies client_replies_;  // the figures a client's queries gave, not yet recorded
  int client_replies_count_ = 0;
  std::uint64_t client_replies_since_ns_ = 0;
  bool time_lent_ = false;  // told withheld while the line is lent
};

// <data>/<name>.sqlite: the receiver's database.
std::string StorePath(const RecorderConfig& config);

// Takes the lock <data>/<name>.sqlite.lock, which keeps the database to one velkd. It is taken
// first, before anything of the recording starts (the shared line's link, the listener), and
// held until the recording has ended. Null, with the reason logged, when it cannot be taken.
std::unique_ptr<StoreLock> LockStore(const RecorderConfig& config, StoreLocks& locks,
                                     DaemonLog& log);

// Opens <data>/<name>.sqlite and records into it until an end is requested: velkd's whole run
// on any machine, under the lock of LockStore. The exit status: 0 after an end request, 1 when
// the store cannot be opened.
int RunRecorder(const RecorderConfig& config, DaemonMachine& machine, SnapshotHolder& published);

}  // namespace velk::recorder
