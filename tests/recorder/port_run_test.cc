// velkd lending its line to TCP clients, on the simulated machine in virtual time: peer monitors
// (LF-terminated commands, the echo off first, a time code every other command, the page once a
// minute), writes held back or let through, clients that vanish, wait or are refused, hostile
// bytes, a client too slow to read, and velk on the shared pseudo-terminal at the same time.
// Checked from the receiver's side (every byte it got), from each client's (every byte it was
// given), from the store and from the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "recorder/recorder.h"
#include "store/store.h"
#include "tests/recorder/scripted_peers.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kMs;
using testing::kSecondNs;
using testing::kStartUtc;
using testing::ScriptedPeer;
using testing::ScriptedPort;
using testing::ScriptedVelk;

constexpr unsigned kSpeed = 9600;

constexpr std::uint64_t S(double seconds) {
  return static_cast<std::uint64_t>(seconds * 1e9);
}
constexpr std::int64_t MsAt(std::uint64_t ns) {
  return kStartUtc * 1000 + static_cast<std::int64_t>(ns / kMs);
}

// A peer monitor: the echo off and the time code's T2 form first, then a time code every other
// command, the other queries in turn between them, and the page once a minute.
ScriptedPeer Monitor(std::uint64_t connect_ns, std::uint64_t close_ns,
                     std::vector<std::string> queries = {":SYNC:TFOM?", ":SYNC:FFOM?",
                                                         ":SYNC:TINT?", ":GPS:SAT:TRAC:COUN?",
                                                         ":DIAG:ROSC:EFC:REL?", ":LED:GPSL?"}) {
  ScriptedPeer peer{.connect_ns = connect_ns, .close_ns = close_ns};
  auto last_page = std::make_shared<std::optional<std::uint64_t>>();
  peer.monitor = [queries, last_page](int step, std::uint64_t now) -> std::optional<std::string> {
    if (step == 0) return ":SYST:COMM:SER1:FDUP 0\n";
    if (step == 1) return ":PTIM:TCOD:FORM F2\n";
    if (!*last_page || now >= **last_page + 60 * kSecondNs) {
      *last_page = now;
      return ":SYST:STAT?\n";
    }
    if (step % 2 == 0) return ":PTIM:TCOD?\n";
    return queries[static_cast<std::size_t>(step / 2) % queries.size()] + "\n";
  };
  return peer;
}

// A client that writes texts at set times.
ScriptedPeer Writer(std::uint64_t connect_ns, std::uint64_t close_ns,
                    std::vector<std::pair<std::uint64_t, std::string>> writes,
                    std::string from = "127.0.0.1:40001") {
  return {.from = std::move(from),
          .connect_ns = connect_ns,
          .close_ns = close_ns,
          .writes = std::move(writes)};
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

struct PortRun : testing::SimRecording {
  ScriptedPort port;
  std::unique_ptr<ScriptedVelk> velk;
  std::vector<std::string> holders;  // the published snapshot's holder, once a second

  explicit PortRun(std::uint64_t seconds, WhenBusy busy = WhenBusy::kRefuse, bool writes = false)
      : SimRecording({}, kSpeed, seconds), port(*machine) {
    config.line_port = "127.0.0.1:9731";
    config.line_port_busy = busy;
    config.line_port_writes = writes;
    machine->WatchPort(&port);
    for (std::uint64_t s = 1; s < seconds; ++s) {
      machine->At(s * kSecondNs, [this] {
        const auto latest = published.Latest();
        holders.push_back(latest ? latest->line_holder + " " + latest->line_holder_from : "");
      });
    }
  }
  void WithVelk(std::uint64_t open_ns, std::uint64_t close_ns,
                std::vector<std::pair<std::uint64_t, std::string>> writes) {
    config.share_dir = "/run/velk";
    velk = std::make_unique<ScriptedVelk>(*machine, open_ns, close_ns, std::move(writes));
    machine->WatchShare(velk.get());
  }
  void Go() { ASSERT_EQ(Record(velk.get(), &port), 0); }

  const std::string& Got() const { return machine->ReceiverGot(); }
  bool Logged(const std::string& what) const {
    return std::any_of(
        machine->Log().begin(), machine->Log().end(),
        [&](const testing::LogEntry& e) { return e.line.find(what) != e.line.npos; });
  }
  // velkd's own commands end in CR; the clients' here in LF.
  std::size_t FirstOwnCommandAfter(std::size_t from) const { return Got().find('\r', from); }
};

TEST(PortRun, APeerMonitorWorksAsThroughASerialServerWhileVelkdRecords) {
  PortRun run(200);
  ScriptedPeer& monitor = run.port.Add(Monitor(S(15.03), S(150)));
  run.Go();

  // Every command had its reply, whole and in order, and nothing else came: no reply to a query
  // of velkd's (each would have brought a prompt of its own).
  ASSERT_GT(monitor.exchanges.size(), 100u);
  const std::regex number(R"([+-]?[0-9.]+(E[+-][0-9]+)?(,[01])?\r\nscpi > )");
  const std::regex time_code(R"(T2[0-9]{14}[0-9+-]{5}[0-9A-F]{2}\r\nscpi > )");
  int pages = 0;
  for (std::size_t i = 0; i + 1 < monitor.exchanges.size(); ++i) {
    const ScriptedPeer::Exchange& e = monitor.exchanges[i];
    if (i == 0) {
      EXPECT_EQ(e.reply, ":SYST:COMM:SER1:FDUP 0\r\nscpi > ");  // its own echo, the last one
    } else if (e.command == ":SYST:STAT?\n") {
      ++pages;
      EXPECT_TRUE(e.reply.starts_with("----")) << e.reply.substr(0, 80);
      EXPECT_NE(e.reply.find("HEALTH MONITOR"), std::string::npos);
      EXPECT_TRUE(e.reply.ends_with("\r\nscpi > "));
    } else if (e.command == ":PTIM:TCOD?\n") {
      EXPECT_TRUE(std::regex_match(e.reply, time_code)) << e.reply;
    } else if (i > 1) {
      EXPECT_TRUE(std::regex_match(e.reply, number)) << e.command << " -> " << e.reply;
    }
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Count(monitor.got, "scpi > "), static_cast<int>(monitor.exchanges.size()) - 1);
  EXPECT_FALSE(monitor.closed_by_velkd);

  // The receiver got the client's commands and none of velkd's in between: velkd's query in
  // flight ended first, and velkd polled again once the client had gone.
  const std::string& got = run.Got();
  const std::size_t first = got.find(":SYST:COMM:SER1:FDUP 0\n");
  const std::size_t last = got.rfind('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(got[first - 1], '\r');
  EXPECT_GT(got.find('\r', first), last);
  EXPECT_TRUE(got.substr(last + 1).starts_with(":SYNC:TFOM?\r")) << got.substr(last + 1, 40);

  // The store: the client's three pages, and samples of its figures while it held the line;
  // velkd's own (with the lamps, which the client never asked) again within an interval of its
  // leaving.
  const auto store = run.Store();
  int client_pages = 0;
  for (const store::PageRecord& page : store->ReadPages(0, INT64_MAX)) {
    if (page.time_ms > MsAt(S(15)) && page.time_ms < MsAt(S(152))) {
      ++client_pages;
      EXPECT_TRUE(page.complete);
    }
  }
  EXPECT_EQ(client_pages, 3);
  int client_samples = 0;
  std::optional<std::int64_t> own_after;
  for (const store::Sample& sample : store->ReadSamples(0, INT64_MAX)) {
    const bool held = sample.time_ms > MsAt(S(17)) && sample.time_ms < MsAt(S(150));
    EXPECT_FALSE(held && sample.figures.alarm_lamp) << sample.time_ms - kStartUtc * 1000;
    if (held && sample.figures.tfom && sample.figures.outputs_valid) ++client_samples;
    if (sample.time_ms > MsAt(S(150)) && sample.figures.alarm_lamp && !own_after) {
      own_after = sample.time_ms;
    }
  }
  EXPECT_GE(client_samples, 10);
  ASSERT_TRUE(own_after);
  EXPECT_LE(*own_after, MsAt(S(150 + 10 + 3)));

  // The snapshot said who held the line, and only while it did.
  for (std::size_t s = 1; s <= run.holders.size(); ++s) {
    const bool held = s > 16 && s < 150;
    if (s == 15 || s == 16 || s == 150 || s == 151) continue;  // the handovers
    EXPECT_EQ(run.holders[s - 1], held ? "tcp 127.0.0.1:40001" : "velkd ") << "at " << s << " s";
  }
  EXPECT_TRUE(run.Logged("the line is lent to a TCP client from 127.0.0.1:40001"));
  EXPECT_TRUE(run.Logged("the line is velkd's again"));
}

TEST(PortRun, AWriteIsHeldBackUnlessWritesAreAllowed) {
  for (const bool writes : {false, true}) {
    SCOPED_TRACE(writes ? "--line-port-writes" : "read-only");
    PortRun run(30, WhenBusy::kRefuse, writes);
    ScriptedPeer& client = run.port.Add(Writer(
        S(5), S(14),
        {{S(6), ":SYST:COMM:SER1:FDUP 0\n"}, {S(8), ":GPS:INIT\n"}, {S(10), ":SYST:ERR?\n"}}));
    run.Go();
    EXPECT_EQ(run.Got().find(":GPS:INIT\n") != std::string::npos, writes);
    // Read-only, velkd answers the error query itself: the error is its own.
    EXPECT_EQ(run.Got().find(":SYST:ERR?\n") != std::string::npos, writes);
    if (writes) {
      // The receiver's own answer to a header it does not know.
      EXPECT_NE(client.got.find("scpi > E-113> -113,\"Undefined header\"\r\nscpi > "),
                std::string::npos)
          << client.got;
      EXPECT_TRUE(run.Logged("--line-port-writes: its clients may send every command"));
    } else {
      EXPECT_NE(client.got.find("scpi > E-203> -203,\"Command protected; velkd held it back: the "
                                "line port is read-only\"\r\nscpi > "),
                std::string::npos)
          << client.got;
      EXPECT_TRUE(
          run.Logged("TCP client from 127.0.0.1:40001: held back a command that is not "
                     "a query: \":GPS:INIT\""));
    }
  }
}

TEST(PortRun, AClientThatVanishesMidPageLeavesThePageRecordedAndVelkdPolling) {
  PortRun run(40);
  ScriptedPeer& client = run.port.Add(
      Writer(S(5), S(7.2), {{S(5.5), ":SYST:COMM:SER1:FDUP 0\n"}, {S(6), ":SYST:STAT?\n"}}));
  run.Go();
  EXPECT_NE(client.got.find("Receiver Status"), std::string::npos);
  EXPECT_EQ(client.got.find("HEALTH MONITOR"), std::string::npos);  // it had gone by then
  const auto store = run.Store();
  int pages = 0;
  for (const store::PageRecord& page : store->ReadPages(0, INT64_MAX)) {
    if (page.time_ms > MsAt(S(6)) && page.time_ms < MsAt(S(12))) {
      ++pages;
      EXPECT_TRUE(page.complete);
    }
  }
  EXPECT_EQ(pages, 1);
  const std::size_t own = run.FirstOwnCommandAfter(run.Got().rfind('\n'));
  ASSERT_NE(own, std::string::npos);
  EXPECT_TRUE(run.Logged("the TCP client from 127.0.0.1:40001 has gone"));
  EXPECT_TRUE(run.Logged("the line is velkd's again"));
}

// A client may choose the time code's form; velkd's time service asks for its own again once the
// line is back, rather than reading T1 codes from then on.
TEST(PortRun, TheTimeCodesFormIsVelkdsAgainAfterAClientChoseAnother) {
  PortRun run(40);
  run.config.time_service = true;
  run.port.Add(Writer(S(5), S(10), {{S(6), ":PTIM:TCOD:FORM F1\n"}, {S(7), ":PTIM:TCOD?\n"}}));
  run.Go();
  const std::string& got = run.Got();
  const std::size_t left = got.rfind('\n');
  ASSERT_NE(got.find(":PTIM:TCOD:FORM F1\n"), std::string::npos);
  const std::size_t form = got.find(":PTIM:TCOD:FORM F2\r", left);
  ASSERT_NE(form, std::string::npos) << got.substr(left);
  EXPECT_LT(form, got.find(":PTIM:TCOD?\r", left));
  const auto latest = run.published.Latest();
  ASSERT_TRUE(latest && latest->time_service);
  EXPECT_EQ(latest->time_service->rejected.at("malformed"), 0u);
  EXPECT_GT(latest->time_service->samples, 10u);
}

TEST(PortRun, ASecondClientWaitsItsTurnOrIsRefused) {
  for (const WhenBusy busy : {WhenBusy::kWait, WhenBusy::kRefuse}) {
    const bool waits = busy == WhenBusy::kWait;
    SCOPED_TRACE(waits ? "wait" : "refuse");
    PortRun run(80, busy);
    ScriptedPeer& first = run.port.Add(Monitor(S(5), S(30), {":SYNC:TFOM?"}));
    ScriptedPeer second = Monitor(S(10), S(60), {":GPS:SAT:TRAC:COUN?"});
    second.from = "127.0.0.1:40002";
    ScriptedPeer& later = run.port.Add(std::move(second));
    run.Go();
    EXPECT_FALSE(first.closed_by_velkd);
    const std::size_t first_left = run.Got().find(":GPS:SAT:TRAC:COUN?\n");
    if (waits) {
      // Its commands reached the receiver only after the first client had gone; what it said
      // while it waited went nowhere, and it asked again.
      ASSERT_NE(first_left, std::string::npos);
      EXPECT_EQ(run.Got().find(":SYNC:TFOM?\n", first_left), std::string::npos);
      ASSERT_GT(later.exchanges.size(), 20u);
      for (const ScriptedPeer::Exchange& e : later.exchanges) {
        if (!e.reply.empty()) {
          EXPECT_GE(e.sent_ns, S(30)) << e.command;
        }
      }
      EXPECT_TRUE(
          run.Logged("a TCP client from 127.0.0.1:40002 waits for the line, held by a "
                     "TCP client from 127.0.0.1:40001"));
    } else {
      EXPECT_EQ(later.got,
                "velkd: the receiver's line is held by another TCP client; try again later\r\n");
      EXPECT_TRUE(later.closed_by_velkd);
      EXPECT_EQ(first_left, std::string::npos);
    }
  }
}

TEST(PortRun, HostileBytesAreAnsweredAndCostNothing) {
  PortRun run(60);
  std::vector<std::pair<std::uint64_t, std::string>> writes = {
      {S(6), ":SYST:COMM:SER1:FDUP 0\n"},
      {S(7), std::string(200'000, 'A')},  // no line end: far past any command
      {S(8), "\n"},
      {S(9), std::string("\x00\xff\x1b[2J:GPS:INIT?\n", 17)},
      {S(10), ":SYNC:TFOM?\n"},
      {S(11), std::string(2'000, '\n')},  // empty lines, each only prompted
      {S(40), ":SYNC:FFOM?\n"},
  };
  ScriptedPeer& client = run.port.Add(Writer(S(5), S(45), std::move(writes)));
  run.Go();
  EXPECT_NE(client.got.find("scpi > E-223> E-203> +"), std::string::npos)
      << client.got.substr(0, 200);
  // The receiver never got the flood, the control bytes or the hidden command.
  EXPECT_EQ(run.Got().find("AAAA"), std::string::npos);
  EXPECT_EQ(run.Got().find("\x1b"), std::string::npos);
  EXPECT_EQ(run.Got().find("INIT"), std::string::npos);
  // The empty lines went one at a time, each with its prompt, and the last query after them.
  EXPECT_NE(run.Got().find(":SYNC:FFOM?\n"), std::string::npos);
  EXPECT_TRUE(client.got.ends_with("+0\r\nscpi > ") || client.got.ends_with("+1\r\nscpi > "))
      << client.got.substr(client.got.size() - 40);
  EXPECT_FALSE(client.closed_by_velkd);
  EXPECT_TRUE(run.Logged("held back a command line over 256 bytes: \"AAAA"));
  EXPECT_TRUE(run.Logged("\\x00\\xff\\x1b[2J:GPS:INIT?"));
}

TEST(PortRun, AClientThatReadsNothingIsDroppedAndVelkdRecordsOn) {
  PortRun run(300);
  ScriptedPeer slow = Monitor(S(5), UINT64_MAX);
  slow.reads = false;
  slow.retry_ns = S(1);  // asks again and again for pages it never reads
  slow.monitor = [](int, std::uint64_t) -> std::optional<std::string> { return ":SYST:STAT?\n"; };
  ScriptedPeer& client = run.port.Add(std::move(slow));
  run.Go();
  EXPECT_TRUE(client.closed_by_velkd);
  EXPECT_TRUE(
      run.Logged("the TCP client from 127.0.0.1:40001 dropped: it read nothing of the "
                 "last 64 KiB the receiver sent"));
  // velkd's own polls again after it.
  bool own_after = false;
  for (const store::Sample& sample : run.Store()->ReadSamples(MsAt(S(200)), INT64_MAX)) {
    own_after = own_after || sample.figures.alarm_lamp.has_value();
  }
  EXPECT_TRUE(own_after);
}

// One arbiter for both: velk on the shared pseudo-terminal and a client of the line port.
TEST(PortRun, VelkAndATcpClientHoldTheLineOneAtATime) {
  for (const WhenBusy busy : {WhenBusy::kWait, WhenBusy::kRefuse}) {
    const bool waits = busy == WhenBusy::kWait;
    SCOPED_TRACE(waits ? "wait" : "refuse");
    {
      // Velk first: the client waits for it or is refused.
      PortRun run(70, busy);
      run.WithVelk(S(5), S(30), {{S(5), "*CLS\r"}, {S(8), ":SYST:STAT?\r"}});
      ScriptedPeer& client = run.port.Add(Monitor(S(10), S(50), {":SYNC:TFOM?"}));
      run.Go();
      const std::size_t client_first = run.Got().find(":SYST:COMM:SER1:FDUP 0\n");
      EXPECT_EQ(client_first != std::string::npos, waits);
      EXPECT_EQ(run.velk->Shown().find("T2"), std::string::npos);  // nothing of the client's
      if (waits) {
        EXPECT_GT(client_first, run.Got().find("*CLS\r"));
        EXPECT_GT(client.exchanges.size(), 10u);
      } else {
        EXPECT_EQ(client.got, "velkd: the receiver's line is held by velk; try again later\r\n");
      }
    }
    {
      // The client first: velk is told why it has no line, and its keys reach nobody until the
      // line is free (waiting), or at all (refused).
      PortRun run(70, busy);
      run.WithVelk(S(10), S(45), {{S(12), "*CLS\r"}, {S(36), ":SYST:STAT?\r"}});
      run.port.Add(Monitor(S(5), S(30), {":SYNC:TFOM?"}));
      run.Go();
      const std::string& shown = run.velk->Shown();
      EXPECT_NE(shown.find("velkd: the receiver's line is held by a TCP client from "
                           "127.0.0.1:40001; " +
                           std::string(waits ? "velk gets it when it is free"
                                             : "end velk and start it again later")),
                std::string::npos)
          << shown;
      EXPECT_EQ(run.Got().find("*CLS\r"), std::string::npos);
      EXPECT_EQ(shown.find("Receiver Status") != std::string::npos, waits);
      EXPECT_EQ(shown.find("T2"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velk::recorder
