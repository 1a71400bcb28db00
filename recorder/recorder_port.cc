// The recorder's glue to the line port: clients taken as they come and each asking the
// LineArbiter for the line; the holder's bytes through its PortGate to the LineShare, one line
// at a time; the replies to the queries velkd knows recorded like its own; what the receiver says
// written to the holder without ever waiting for it. A client that reads nothing while a
// LineShare's worth of the receiver's bytes waits for it is dropped: a slow peer never slows the
// recording.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "recorder/recorder.h"

namespace velk::recorder {
namespace {

constexpr int kMaxAcceptsPerPass = 8;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void Recorder::ServicePort(std::uint64_t now_ns) {
  AcceptClients(now_ns);
  ReadClients(now_ns);
  FeedClientLines();
}

void Recorder::AcceptClients(std::uint64_t now_ns) {
  for (int taken = 0; taken < kMaxAcceptsPerPass; ++taken) {
    std::unique_ptr<PortClient> client = machine_.port->Accept();
    if (!client) return;
    const Claimant who{.kind = HolderKind::kClient, .id = next_client_++, .from = client->Peer()};
    machine_.log.Write(LogPriority::kInfo,
                       config_.name + ": a TCP client from " + who.from + " asks for the line");
    if (clients_.size() >= kMaxPortClients) {
      machine_.log.Write(LogPriority::kNotice, config_.name + ": a TCP client from " + who.from +
                                                   " refused: " + std::to_string(kMaxPortClients) +
                                                   " clients are there already");
      client->Write(
          Bytes("velkd: too many clients wait for the receiver's line; try again "
                "later\r\n"));
      continue;
    }
    clients_.push_back({.client = std::move(client), .who = who});
    if (Claim(who, now_ns) == LineArbiter::Verdict::kRefused) {
      // It is told who holds the line, but not a client's address.
      const std::optional<Claimant>& holder = arbiter_->holder();
      const std::string by =
          holder && holder->kind == HolderKind::kVelk ? "velk" : "another TCP client";
      clients_.back().client->Write(
          Bytes("velkd: the receiver's line is held by " + by + "; try again later\r\n"));
      clients_.pop_back();
    }
  }
}

void Recorder::ReadClients(std::uint64_t now_ns) {
  std::array<std::uint8_t, kReadChunk> buffer;
  for (std::size_t i = 0; i < clients_.size();) {
    PortConnection& c = clients_[i];
    bool gone = false;
    if (c.gate && !c.unfed.empty()) c.unfed.erase(0, c.gate->Feed(Bytes(c.unfed)));
    for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
      // The holder's commands wait in its own buffers while its gate is full.
      if (c.gate && !c.unfed.empty()) break;
      const LineTransfer got = c.client->Read(buffer);
      if (got.gone) {
        gone = true;
        break;
      }
      if (got.count == 0) break;
      // What a client says while it waits is for nobody: it is not the receiver's yet.
      if (c.gate) {
        const std::span<const std::uint8_t> bytes(buffer.data(), got.count);
        const std::size_t taken = c.gate->Feed(bytes);
        c.unfed.assign(bytes.begin() + static_cast<long>(taken), bytes.end());
      }
      if (got.count < buffer.size()) break;
    }
    if (gone) {
      DropClient(i, "has gone", now_ns);
      continue;
    }
    ++i;
  }
}

void Recorder::FeedClientLines() {
  const std::optional<Claimant>& holder = arbiter_->holder();
  if (!holder || holder->kind != HolderKind::kClient || !keeper_.line()) return;
  const auto c = std::find_if(clients_.begin(), clients_.end(),
                              [&](const PortConnection& p) { return p.who == *holder; });
  if (c == clients_.end() || !c->gate) return;
  while (share_->ReadyForLine()) {
    std::optional<PortGate::Step> step = c->gate->Next();
    if (!step) break;
    if (!step->to_client.empty()) share_->ToHolder(step->to_client);
    if (!step->to_receiver.empty()) {
      share_->SendLine(step->to_receiver, step->command, step->spotted);
    }
  }
  for (const std::string& line : c->gate->TakeLog()) {
    machine_.log.Write(LogPriority::kNotice,
                       config_.name + ": TCP client from " + holder->from + ": " + line);
  }
  if (c->unfed.size() > 0) c->unfed.erase(0, c->gate->Feed(Bytes(c->unfed)));
}

void Recorder::TakeClientReplies(std::uint64_t now_ns) {
  std::optional<LineShare::LineReply> answered = share_->TakeLineReply();
  if (!answered) return;
  const std::optional<Claimant>& holder = arbiter_->holder();
  if (holder && holder->kind == HolderKind::kClient) {
    for (PortConnection& c : clients_) {
      if (c.who == *holder && c.gate) c.gate->Replied(answered->reply);
    }
  }
  if (!answered->spotted) return;
  const status::FramedReply& reply = answered->reply;
  const bool complete = reply.outcome == status::ReplyOutcome::kComplete;
  if (complete) last_reply_utc_ms_ = machine_.host.UtcMs();
  if (*answered->spotted == Query::kPage) {
    if (!complete && reply.lines.empty()) return;
    // The figures its queries gave so far are recorded with the page.
    PollResult poll{.replies = std::exchange(client_replies_, {}),
                    .page = reply,
                    .complete_replies = client_replies_count_ + (complete ? 1 : 0)};
    client_replies_count_ = 0;
    if (!complete) poll.problems.push_back("a line-port client's page cut short");
    HandlePoll(std::move(poll), now_ns, true);
    return;
  }
  if (!complete || reply.lines.empty()) return;
  const std::string why = ApplyReply(client_replies_, *answered->spotted, reply.lines.front());
  if (!why.empty()) {
    machine_.log.Write(LogPriority::kDebug,
                       config_.name + ": a line-port client's reply not read: " + why);
    return;
  }
  if (client_replies_count_++ == 0) client_replies_since_ns_ = now_ns;
  // A client that never asks for the page has its figures recorded once an interval.
  if (now_ns >= client_replies_since_ns_ + interval_ns_) FlushClientReplies(now_ns);
}

void Recorder::FlushClientReplies(std::uint64_t now_ns) {
  if (client_replies_count_ == 0) return;
  PollResult poll{.replies = std::exchange(client_replies_, {}),
                  .complete_replies = std::exchange(client_replies_count_, 0)};
  HandlePoll(std::move(poll), now_ns, true);
}

void Recorder::WriteToClient(std::uint64_t now_ns) {
  const std::optional<Claimant>& holder = arbiter_->holder();
  if (!holder || holder->kind != HolderKind::kClient) return;
  const auto c = std::find_if(clients_.begin(), clients_.end(),
                              [&](const PortConnection& p) { return p.who == *holder; });
  if (c == clients_.end()) return;
  const std::span<const std::uint8_t> out = share_->ForVelk();
  c->writable = false;
  if (out.empty()) return;
  const LineTransfer sent = c->client->Write(out);
  const std::size_t index = static_cast<std::size_t>(c - clients_.begin());
  if (sent.gone) {
    DropClient(index, "has gone", now_ns);
    return;
  }
  share_->VelkTook(sent.count);
  c->writable = sent.count < out.size();
  if (share_->ForVelk().size() >= LineShare::kMaxToVelk) {
    DropClient(index,
               "dropped: it read nothing of the last " +
                   std::to_string(LineShare::kMaxToVelk / 1024) + " KiB the receiver sent",
               now_ns);
  }
}

void Recorder::DropClient(std::size_t index, const std::string& why, std::uint64_t now_ns) {
  const Claimant who = clients_[index].who;
  const std::uint64_t held_back = clients_[index].gate ? clients_[index].gate->NotLogged() : 0;
  clients_.erase(clients_.begin() + static_cast<long>(index));
  machine_.log.Write(why.starts_with("dropped") ? LogPriority::kWarning : LogPriority::kInfo,
                     config_.name + ": the TCP client from " + who.from + " " + why +
                         (held_back > 0 ? " (" + std::to_string(held_back) +
                                              " more commands held back, not logged)"
                                        : ""));
  if (arbiter_->Leave(who)) TakeLineBack(who, now_ns);
}

void Recorder::WatchClients(DaemonWait& wait) const {
  wait.port = machine_.port;
  for (std::size_t i = 0; i < clients_.size() && i < wait.clients.size(); ++i) {
    const PortConnection& c = clients_[i];
    wait.clients[i] = {.client = c.client.get(),
                       .readable = !(c.gate && !c.unfed.empty()),
                       .writable = c.writable};
  }
}

}  // namespace velk::recorder
