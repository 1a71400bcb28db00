#include "tools/receiver/receiver_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/tty/unique_fd.h"
#include "tools/receiver/escapes.h"
#include "tools/receiver/line_link.h"
#include "tools/receiver/line_watch.h"
#include "tools/receiver/pseudo_terminal.h"
#include "tools/receiver/script.h"
#include "tools/receiver/simulator.h"

namespace velk::receiver {
namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
// How long the line must stay unheld after a close before we take it as the monitor's end.
constexpr std::uint64_t kCloseGraceNs = kNsPerSecond;
// At most this much input is taken in one pass, so output keeps its turn under a flood of input.
constexpr std::size_t kReadChunk = 4096;
constexpr int kMaxReadsPerPass = 16;

std::uint64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * kNsPerSecond +
         static_cast<std::uint64_t>(t.tv_nsec);
}

void Complain(const std::string& message) {
  std::fprintf(stderr, "velk-receiver: %s\n", message.c_str());
}

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": " + std::strerror(errno);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the log is for tests; a full disk must not stop the receiver
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What the event loop holds besides the Simulator.
struct Line {
  PseudoTerminal pty;
  std::optional<LineLink> link;
  LineWatch watch;
  UniqueFd log;
  UniqueFd signals;
  UniqueFd sent_log;  // --sent-log
};

// The system clock, to the nanosecond, for --sent-log: what a monitor's time stamps of the
// bytes are compared with.
std::string RealtimeStamp() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%lld.%09ld ", static_cast<long long>(t.tv_sec), t.tv_nsec);
  return stamp;
}

enum class Pass { kGoOn, kEnd, kFail };

// Takes what the monitor sent, as the receiver's frame takes it from the monitor's. kFail when
// the master reports an error.
Pass ReadInput(Line& line, Simulator& sim, std::uint64_t now_ns, LineFrame frame) {
  char buffer[kReadChunk];
  for (int i = 0; i < kMaxReadsPerPass; ++i) {
    const ssize_t n = ::read(line.pty.Master(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Pass::kGoOn;
    if (n <= 0) {
      Complain(std::string("reading the line: ") + (n == 0 ? "end of file" : std::strerror(errno)));
      return Pass::kFail;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    sim.Received(FrameIncoming(bytes, frame, line.pty.Frame(frame)));
    if (line.log.Valid()) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%llu.%06llu ",
                    static_cast<unsigned long long>(now_ns / kNsPerSecond),
                    static_cast<unsigned long long>(now_ns % kNsPerSecond / 1000));
      WriteAll(line.log.Get(), stamp + EncodeEscapes(bytes) + "\n");
    }
  }
  return Pass::kGoOn;
}

// Writes `bytes` to the master; how many it took, nothing on a failure other than a full line.
// With --sent-log, what it took goes there with the clock's time as the write began.
std::optional<std::size_t> WriteLine(Line& line, std::string_view bytes) {
  if (bytes.empty()) return 0;
  const std::string stamp = line.sent_log.Valid() ? RealtimeStamp() : std::string();
  const ssize_t n = ::write(line.pty.Master(), bytes.data(), bytes.size());
  if (n > 0 && line.sent_log.Valid()) {
    WriteAll(line.sent_log.Get(),
             stamp + EncodeEscapes(bytes.substr(0, static_cast<std::size_t>(n))) + "\n");
  }
  if (n >= 0) return static_cast<std::size_t>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  Complain(std::string("writing the line: ") + std::strerror(errno));
  return std::nullopt;
}

// Offers the line what the pacers allow. Sets `blocked` when the line took less than offered.
Pass SendOutput(Line& line, Simulator& sim, std::uint64_t now_ns, unsigned bps, LineFrame frame,
                bool& blocked) {
  blocked = false;
  std::string reply(sim.LineBytes(now_ns, bps));
  FrameOutgoing(reply, frame, line.pty.Frame(frame));
  const auto sent = WriteLine(line, reply);
  if (!sent) return Pass::kFail;
  if (!reply.empty()) sim.LineSent(*sent, now_ns, bps);
  blocked = *sent < reply.size();
  if (blocked) return Pass::kGoOn;
  const std::string_view flood = sim.FloodBytes(now_ns);
  const auto flooded = WriteLine(line, flood);
  if (!flooded) return Pass::kFail;
  sim.FloodSent(*flooded, now_ns);
  blocked = *flooded < flood.size();
  return Pass::kGoOn;
}

timespec Timeout(std::uint64_t ns) {
  return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// `clock_ns`: where the simulator's clock stood at `read_ns` on the monotonic clock (none: as
// the loop starts).
int Loop(Line& line, Simulator& sim, const Options& options, std::uint64_t clock_ns,
         std::optional<std::uint64_t> read_ns) {
  const std::uint64_t start = read_ns.value_or(MonotonicNs()) - clock_ns;
  // When to look again whether the monitor has gone; kNever while nobody has closed the line.
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  std::uint64_t confirm_close_at = kNever;
  bool unheld = false;  // the last look found nobody on the line
  // Whether the line has been opened yet, and closed since it last was: an open then is the
  // monitor's (DTR raised again), even when it comes back before the close is confirmed.
  bool opened_before = false;
  bool closed_since_open = false;
  bool blocked = false;
  bool readable = true;  // input may be waiting: read before the first wait
  while (true) {
    const std::uint64_t now = MonotonicNs() - start;
    if (confirm_close_at != kNever && now >= confirm_close_at) {
      confirm_close_at = kNever;
      const bool held = line.pty.OthersHoldSlave();
      line.watch.Take();  // our own close and open
      if (!held && options.exit_on_close) return kExitOk;
      if (!held) {
        sim.LineDropped();
        line.pty.DiscardUnread();
        unheld = true;
      } else if (closed_since_open) {
        // Held again, its open taken with our own: the monitor came back.
        sim.LineOpened();
        closed_since_open = false;
      }
    }
    if (readable && ReadInput(line, sim, now, options.frame) == Pass::kFail) return kExitFailure;
    sim.Advance(now);
    const unsigned bps = line.pty.Speed(options.speed);
    if (!sim.HangUpDue(now) &&
        SendOutput(line, sim, now, bps, options.frame, blocked) == Pass::kFail) {
      return kExitFailure;
    }
    if (sim.HangUpDue(now)) {
      line.pty.HangUp();
      return kExitOk;
    }

    std::optional<std::uint64_t> wake = sim.NextWake(now, bps, blocked);
    if (confirm_close_at != kNever) {
      wake = wake ? std::min(*wake, confirm_close_at) : confirm_close_at;
    }
    pollfd fds[3] = {
        {line.pty.Master(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
        {line.signals.Get(), POLLIN, 0},
        {line.watch.Fd(), POLLIN, 0},  // ignored by poll while -1
    };
    timespec timeout{};
    if (wake) timeout = Timeout(*wake - now);
    const int ready = ::ppoll(fds, 3, wake ? &timeout : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Complain(std::string("ppoll: ") + std::strerror(errno));
      return kExitFailure;
    }
    if (fds[1].revents & POLLIN) return kExitOk;  // SIGTERM, SIGINT or SIGHUP
    readable = (fds[0].revents & POLLIN) != 0;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // We hold the slave ourselves, so this means the line itself has failed.
      Complain("the line failed (POLLERR/POLLHUP on the master)");
      return kExitFailure;
    }
    if (fds[2].revents & POLLIN) {
      const LineWatch::Seen seen = line.watch.Take();
      // Both in one look: taken as a close and then an open.
      const bool new_session =
          seen.opened && (unheld || !opened_before || closed_since_open || seen.closed);
      if (seen.opened || seen.closed) closed_since_open = seen.closed && !seen.opened;
      if (seen.opened && unheld) {
        // A new session: nothing of what the last one left behind reaches it.
        sim.LineDropped();
        line.pty.DiscardUnread();
        unheld = false;
      }
      if (new_session) {
        opened_before = true;
        sim.LineOpened();  // the port opened, DTR raised: a model that does sends its banner
      }
      if (seen.closed) {
        const bool held = line.pty.OthersHoldSlave();
        line.watch.Take();  // our own close and open, and maybe the monitor's open again
        if (!held) confirm_close_at = MonotonicNs() - start + kCloseGraceNs;
        // Held again at once: the monitor closed and opened again (its open may have been
        // taken with ours just now), raising DTR anew.
        if (held && !new_session) {
          sim.LineOpened();
          closed_since_open = false;
        }
      }
    }
  }
}

}  // namespace

int RunReceiver(const Options& options) {
  SimulatorConfig config;
  config.model = options.model;
  config.echo = options.echo;
  config.seed = options.seed;
  config.start_utc = options.start_utc.value_or(static_cast<std::int64_t>(::time(nullptr)));
  config.start_phase = options.start_phase;
  config.time_scale = options.time_scale;
  config.rolled_over = options.rolled_over;
  config.leap_pending = options.leap_pending;
  config.cut_every_pages = options.cut_every_pages;
  config.hangup_after_pages = options.hangup_after_pages;
  if (options.hangup_after_s) {
    config.hangup_after_ns =
        static_cast<std::uint64_t>(std::llround(*options.hangup_after_s * 1e9));
  }
  config.flood_bytes_per_second = options.flood_bytes_per_second;
  config.oscillator = options.oscillator;
  if (config.oscillator) config.oscillator->seed = options.seed;
  std::string error;
  if (options.script_path) {
    std::string text;
    if (!ReadFile(*options.script_path, text, error)) {
      Complain(error);
      return kExitUsage;
    }
    ScriptParse script = ParseScript(text);
    if (!script.error.empty()) {
      Complain(*options.script_path + ", " + script.error);
      return kExitUsage;
    }
    config.script = std::move(script.events);
  }
  const auto at_ns = [](double seconds) {
    return static_cast<std::uint64_t>(std::llround(seconds * 1e9));
  };
  if (options.antenna_off_s) {
    config.script.push_back(
        {.at_ns = at_ns(*options.antenna_off_s), .kind = ScriptEvent::Kind::kAntenna, .on = false});
  }
  if (options.antenna_on_s) {
    config.script.push_back(
        {.at_ns = at_ns(*options.antenna_on_s), .kind = ScriptEvent::Kind::kAntenna, .on = true});
  }
  if (options.silent_after_s) {
    config.script.push_back(
        {.at_ns = at_ns(*options.silent_after_s), .kind = ScriptEvent::Kind::kSilent, .on = true});
  }

  // Signals arrive as readable bytes on a descriptor, so the loop's one ppoll sees them too.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) {
    Complain(std::string("sigprocmask: ") + std::strerror(errno));
    return kExitFailure;
  }
  ::signal(SIGPIPE, SIG_IGN);
  UniqueFd signals(::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals.Valid()) {
    Complain(std::string("signalfd: ") + std::strerror(errno));
    return kExitFailure;
  }

  std::optional<PseudoTerminal> pty = PseudoTerminal::Open(options.speed, error);
  if (!pty) {
    Complain(error);
    return kExitFailure;
  }
  std::optional<LineLink> link;
  if (options.link_dir) {
    link = LineLink::Make(*options.link_dir, options.link_name, pty->SlavePath(), error);
    if (!link) {
      Complain(error);
      return kExitFailure;
    }
  }
  UniqueFd log;
  if (options.log_path) {
    log.Reset(::open(options.log_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!log.Valid()) {
      Complain(*options.log_path + ": " + std::strerror(errno));
      return kExitFailure;
    }
  }
  UniqueFd sent_log;
  if (options.sent_log_path) {
    sent_log.Reset(
        ::open(options.sent_log_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!sent_log.Valid()) {
      Complain(*options.sent_log_path + ": " + std::strerror(errno));
      return kExitFailure;
    }
  }
  LineWatch watch(pty->SlavePath());
  Line line{std::move(*pty), std::move(link),    std::move(watch),
            std::move(log),  std::move(signals), std::move(sent_log)};
  if (options.print_path) {
    std::printf("%s\n", line.pty.SlavePath().c_str());
    std::fflush(stdout);
  }
  // The receiver's clock is the system's less --time-offset (none given: the system's own,
  // as a receiver on GPS time and a host that follows it show): it starts at that clock's whole
  // second, the loop's clock already this far into it. With --start-time or --time-scale it is
  // a clock of its own.
  std::uint64_t into_second_ns = 0;
  std::optional<std::uint64_t> read_ns;  // the monotonic clock as the system's was read
  const std::optional<double> offset_s = options.time_offset_s     ? options.time_offset_s
                                         : options.start_utc       ? std::nullopt
                                         : options.time_scale != 1 ? std::nullopt
                                                                   : std::optional<double>(0);
  if (offset_s) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Both clocks at once: the simulator takes a millisecond or so to make, which would
    // otherwise put its seconds that much behind the system clock's.
    read_ns = MonotonicNs();
    const std::int64_t utc_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL +
                                now.tv_nsec - std::llround(*offset_s * 1e9);
    std::int64_t seconds = utc_ns / 1'000'000'000LL;
    if (utc_ns % 1'000'000'000LL < 0) --seconds;
    config.start_utc = seconds;
    into_second_ns = static_cast<std::uint64_t>(utc_ns - seconds * 1'000'000'000LL);
  }
  Simulator sim(std::move(config));
  return Loop(line, sim, options, into_second_ns, read_ns);
}

}  // namespace velk::receiver
