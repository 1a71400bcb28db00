/*
 * Plays the clients of a line port on the simulated clock: Accept starts a peer that is due and
 * hands out a Client bound to it, through which Read drains the peer's queued bytes and Write
 * feeds its replies. The scheduler asks ReadyAt and NextAt when to wake. Both sides share the
 * peer's state, so the port must outlive the clients it hands out.
 */
#include "tests/recorder/scripted_peers.h"

#include <algorithm>

namespace velk::recorder::testing {
namespace {

// A prompt ends what it got: "scpi > ", "E-203> ", after a line end or at the start.
bool EndsWithPrompt(const std::string& text, std::size_t from) {
  if (!text.ends_with("> ") || text.size() <= from) return false;
  const std::size_t line = text.find_last_of('\n');
  // A line end before `from` belongs to an earlier reply, so the last line then starts at `from`.
  const std::size_t start = line == std::string::npos || line < from ? from : line + 1;
  const std::string last = text.substr(start);
  return last == "scpi > " || (last.starts_with("E-") && last.size() <= 8);
}

}  // namespace

void ScriptedPeer::Start(std::uint64_t now_ns) {
  accepted = true;
  for (const auto& [at, text] : writes) {
    // Texts due before the accept go out at once. `writes` must be in time order, as Read stops at
    // the first byte not yet due.
    for (const char c : text) out.emplace_back(std::max(at, now_ns), c);
  }
  if (monitor) next_command_ns = now_ns + think_ns;
}

void ScriptedPeer::Tick(std::uint64_t now_ns) {
  if (!monitor || now_ns >= close_ns) return;
  if (awaiting && now_ns >= sent_ns + retry_ns) {
    // No reply came: the same again, as a monitor that times out asks again.
    awaiting = false;
    // Stepping back makes the monitor get the same number again: after command 0, `step` is 1, and
    // the retry asks for 0 once more. The retry adds its own exchange, leaving the unanswered
    // one's reply empty.
    --step;
    next_command_ns = now_ns;
  }
  if (awaiting || !next_command_ns || now_ns < *next_command_ns) return;
  next_command_ns.reset();
  const std::optional<std::string> command = monitor(step++, now_ns);
  // With no command, nothing is awaited or scheduled, so the monitor isn't asked again.
  if (!command) return;
  for (const char c : *command) out.emplace_back(now_ns, c);
  exchanges.push_back({*command, now_ns, {}});
  awaiting = true;
  reply_from = got.size();
  sent_ns = now_ns;
}

void ScriptedPeer::Got(std::span<const std::uint8_t> bytes, std::uint64_t now_ns) {
  got.append(bytes.begin(), bytes.end());
  if (!awaiting || !EndsWithPrompt(got, reply_from)) return;
  exchanges.back().reply = got.substr(reply_from);
  awaiting = false;
  // With the default pause, a prompt at 5 s puts the next command at 5.02 s.
  next_command_ns = now_ns + think_ns;
}

std::optional<std::uint64_t> ScriptedPeer::NextNs(std::uint64_t now_ns) const {
  std::optional<std::uint64_t> next;
  auto take = [&](std::uint64_t at) {
    // Only later times count; what is already due is for ReadyAt to report.
    if (at > now_ns && (!next || at < *next)) next = at;
  };
  if (!accepted) take(connect_ns);
  if (!out.empty()) take(out.front().first);
  if (close_ns != UINT64_MAX) take(close_ns);
  if (monitor && accepted) {
    if (next_command_ns) take(*next_command_ns);
    if (awaiting) take(sent_ns + retry_ns);
  }
  return next;
}

// velkd's handle on one peer: what it reads, what it writes, and its end.
class ScriptedPort::Client final : public PortClient {
 public:
  Client(ScriptedPort& port, ScriptedPeer& peer) : port_(port), peer_(peer) {}
  ~Client() override {
    // A peer past its close time with bytes still unread isn't closed yet, so letting it go then
    // counts as velkd's doing.
    if (!peer_.Closed(port_.Now())) peer_.closed_by_velkd = true;
    peer_.released = true;
  }

  LineTransfer Read(std::span<std::uint8_t> into) override {
    const std::uint64_t now = port_.Now();
    peer_.Tick(now);
    std::size_t count = 0;
    while (count < into.size() && !peer_.out.empty() && peer_.out.front().first <= now) {
      into[count++] = static_cast<std::uint8_t>(peer_.out.front().second);
      peer_.out.pop_front();
    }
    // The end is told only by a read that got nothing, so the last bytes arrive first.
    if (count == 0 && peer_.Closed(now)) return {.gone = true};
    return {.count = count};
  }
  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    const std::uint64_t now = port_.Now();
    if (peer_.Closed(now)) return {.gone = true};
    if (!peer_.reads) return {};
    peer_.Got(bytes, now);
    return {.count = bytes.size()};
  }
  std::string Peer() const override { return peer_.from; }

 private:
  ScriptedPort& port_;
  ScriptedPeer& peer_;
};

std::unique_ptr<PortClient> ScriptedPort::Accept() {
  const std::uint64_t now = Now();
  for (const std::unique_ptr<ScriptedPeer>& peer : peers_) {
    if (peer->accepted || peer->connect_ns > now) continue;
    peer->Start(now);
    auto client = std::make_unique<Client>(*this, *peer);
    handed_.emplace_back(peer.get(), client.get());
    return client;
  }
  return nullptr;
}

bool ScriptedPort::Watched(const ScriptedPeer& peer, const DaemonWait& wait) const {
  const auto handed =
      std::find_if(handed_.begin(), handed_.end(), [&](const auto& h) { return h.first == &peer; });
  if (handed == handed_.end()) return false;
  return std::any_of(wait.clients.begin(), wait.clients.end(),
                     [&](const PortWatch& w) { return w.client == handed->second && w.readable; });
}

bool ScriptedPort::ReadyAt(std::uint64_t now_ns, const DaemonWait& wait) {
  for (const std::unique_ptr<ScriptedPeer>& peer : peers_) {
    if (!peer->accepted) {
      if (peer->connect_ns <= now_ns) return true;
      continue;
    }
    // Must precede Watched: `handed_` keeps the pointer of a destroyed client, which a later
    // client could reuse.
    if (peer->released) continue;
    // Queues a command or retry due now, so the checks below see its bytes.
    peer->Tick(now_ns);
    if (!Watched(*peer, wait)) continue;
    if (!peer->out.empty() && peer->out.front().first <= now_ns) return true;
    if (now_ns >= peer->close_ns) return true;
  }
  return false;
}

std::optional<std::uint64_t> ScriptedPort::NextAt(std::uint64_t now_ns, const DaemonWait&) {
  std::optional<std::uint64_t> next;
  for (const std::unique_ptr<ScriptedPeer>& peer : peers_) {
    if (peer->released) continue;
    if (const std::optional<std::uint64_t> at = peer->NextNs(now_ns)) {
      if (!next || *at < *next) next = *at;
    }
  }
  return next;
}

}  // namespace velk::recorder::testing
