#include "recorder/port_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk::recorder {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

status::FramedReply Reply(std::string prompt, bool echoed) {
  return {.prompt = std::move(prompt), .echoed = echoed};
}

// What the client sees and what reaches the receiver, each line's reply answered by a
// receiver that echoes as `echo` says and prompts "scpi > ".
struct Conversation {
  PortGate gate;
  bool echo;
  std::string to_receiver;
  std::string to_client;

  Conversation(bool writes, bool receiver_echoes)
      : gate(writes, receiver_echoes), echo(receiver_echoes) {}
  void Say(std::string_view bytes) {
    ASSERT_EQ(gate.Feed(Bytes(bytes)), bytes.size());
    while (std::optional<PortGate::Step> step = gate.Next()) {
      to_client += step->to_client;
      if (step->to_receiver.empty()) continue;
      to_receiver += step->to_receiver;
      const std::string header = step->command.substr(0, step->command.find(' '));
      const bool echo_off = header == ":SYST:COMM:SER1:FDUP" && step->command.ends_with('0');
      gate.Replied(Reply("scpi > ", echo));
      if (echo_off) echo = false;
    }
  }
};

TEST(PortGate, QueriesAndHarmlessSettingsPassAndEverythingElseIsHeldBack) {
  struct Case {
    std::string_view line;
    bool passes;
  };
  const std::vector<Case> cases = {
      {":SYST:STAT?", true},
      {"syst:stat?", true},
      {":SYNCHRONIZATION:TFOMERIT?", true},
      {":GPS:POS?", true},      // a query velkd does not record still passes
      {":SYNC:TFOM? 1", true},  // a query with a parameter: the receiver refuses it
      {"*CLS", true},
      {":SYST:COMM:SER1:FDUP 0", true},
      {":system:communicate:serial:fduplex ON", true},
      {":PTIM:TCOD:FORM F2", true},
      {":PTIME:TCODE:FORMAT F1", true},
      {"", true},  // an empty line: the receiver only prompts
      {"*IDN?;:SYNC:TFOM?", true},
      {":GPS:INIT", false},
      {":GPS:POS:SURV:STAT ONCE", false},
      {":SYNC:HOLD:INIT", false},
      {"*RST", false},
      {":GPS:SAT:TRAC:IGN 5", false},
      {":SYST:COMM:SER2:FDUP 0", false},  // another port's setting is no echo setting
      {":GPS:INIT;*IDN?", false},         // a write hidden in front of a query
      {"*IDN?;:GPS:INIT", false},
      {":GPS:INIT\x01?", false},  // a control byte the receiver drops
      {std::string_view(":GPS:INIT\0?", 11), false},
      {":GPS:INIT\xC2\xBF", false},  // past ASCII
  };
  for (const Case& c : cases) {
    Conversation talk(false, false);
    talk.Say(std::string(c.line) + "\n");
    EXPECT_EQ(talk.to_receiver == std::string(c.line) + "\n", c.passes) << c.line;
    EXPECT_EQ(talk.to_client.empty(), c.passes) << c.line << " -> " << talk.to_client;
  }
}

TEST(PortGate, AHeldBackCommandIsAnsweredAsTheReceiverRefusesOneAndItsErrorReadBack) {
  // As a peer monitor talks: the echo turned off first, then a write and the error query.
  Conversation talk(false, true);
  talk.Say(":SYST:COMM:SER1:FDUP 0\n:GPS:INIT\n:SYST:ERR?\n:SYST:ERR?\n");
  EXPECT_EQ(talk.to_receiver, ":SYST:COMM:SER1:FDUP 0\n:SYST:ERR?\n");
  EXPECT_EQ(talk.to_client,
            "E-203> -203,\"Command protected; velkd held it back: the line port is "
            "read-only\"\r\nscpi > ");
  ASSERT_EQ(talk.gate.TakeLog().size(), 1u);

  // With the receiver echoing, the refused command is echoed as the receiver would.
  Conversation echoing(false, true);
  echoing.Say(":GPS:INIT\r:SYST:ERR?\r");
  EXPECT_EQ(echoing.to_receiver, "");
  EXPECT_EQ(echoing.to_client,
            ":GPS:INIT\r\nE-203> :SYST:ERR?\r\n-203,\"Command protected; velkd held it back: "
            "the line port is read-only\"\r\nscpi > ");
}

TEST(PortGate, TheReceiversOwnErrorsComeFirstAndClearStatusEmptiesVelkdsToo) {
  PortGate gate(false, false);
  const std::string said = ":BOGUS?\n:GPS:INIT\n:SYST:ERR?\n:SYST:ERR?\n";
  ASSERT_EQ(gate.Feed(Bytes(said)), said.size());
  ASSERT_EQ(gate.Next()->to_receiver, ":BOGUS?\n");
  gate.Replied(Reply("E-113> ", false));                // the receiver has an error of its own
  EXPECT_EQ(gate.Next()->to_client, "E-203> ");         // held back
  EXPECT_EQ(gate.Next()->to_receiver, ":SYST:ERR?\n");  // the receiver's -113 first
  gate.Replied(Reply("scpi > ", false));
  const std::optional<PortGate::Step> ours = gate.Next();
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->to_receiver, "");
  EXPECT_TRUE(ours->to_client.starts_with("-203,\"Command protected;")) << ours->to_client;

  Conversation cleared(false, false);
  cleared.Say(":GPS:INIT\n*CLS\n:SYST:ERR?\n");
  EXPECT_EQ(cleared.to_receiver, "*CLS\n:SYST:ERR?\n");
  EXPECT_EQ(cleared.to_client, "E-203> ");
}

TEST(PortGate, WritesPassAsTheyCameWhenAllowed) {
  Conversation talk(true, false);
  talk.Say(":GPS:INIT\r:SYNC:HOLD:INIT\n");
  EXPECT_EQ(talk.to_receiver, ":GPS:INIT\r:SYNC:HOLD:INIT\n");
  EXPECT_EQ(talk.to_client, "");
  EXPECT_TRUE(talk.gate.TakeLog().empty());
}

TEST(PortGate, LineEndsAndEditsAsTheReceiverReadsThem) {
  Conversation talk(false, false);
  // CR LF is one end; a backspace takes back what it follows, so what looked like a query is a
  // write (and what looked like a write is a query).
  talk.Say(":SYNC:TFOM?\r\n:GPS:INIT?\b\n:SYNC:FFOX\bM?\n");
  EXPECT_EQ(talk.to_receiver, ":SYNC:TFOM?\r:SYNC:FFOM?\n");
  EXPECT_EQ(talk.to_client, "E-203> ");
}

TEST(PortGate, HostileBytesAreBounded) {
  Conversation talk(false, false);
  // A line far past what a receiver holds is read to its end and never sent.
  talk.Say(std::string(100'000, 'A') + "?\n:SYNC:TFOM?\n");
  EXPECT_EQ(talk.to_receiver, ":SYNC:TFOM?\n");
  EXPECT_EQ(talk.to_client, "E-223> ");

  // Lines past kMaxLines wait in the client's own buffers: Feed takes no more.
  PortGate gate(false, false);
  const std::string many(1000, '\n');
  EXPECT_EQ(gate.Feed(Bytes(many)), PortGate::kMaxLines);
  EXPECT_TRUE(gate.Full());

  // Held-back lines are logged up to a point, then only counted; the log quotes them safely.
  PortGate noisy(false, false);
  for (std::size_t i = 0; i < 3 * PortGate::kMaxLogged; ++i) {
    noisy.Feed(Bytes("\x1b]0;title\x07:GPS:INIT\n"));
    while (noisy.Next()) {
    }
  }
  const std::vector<std::string> log = noisy.TakeLog();
  ASSERT_EQ(log.size(), PortGate::kMaxLogged);
  EXPECT_NE(log.front().find("\\x1b]0;title\\x07:GPS:INIT"), std::string::npos) << log.front();
  EXPECT_EQ(noisy.NotLogged(), 2 * PortGate::kMaxLogged);
}

TEST(PortGate, TheQueriesVelkdRecordsInAnySpelling) {
  EXPECT_EQ(SpottedQuery(":SYST:STAT?"), Query::kPage);
  EXPECT_EQ(SpottedQuery("SYSTEM:STATUS?"), Query::kPage);
  EXPECT_EQ(SpottedQuery(":ptim:tcod?"), Query::kTimeCode);
  EXPECT_EQ(SpottedQuery(":PTIME:TCODE?"), Query::kTimeCode);
  EXPECT_EQ(SpottedQuery(":SYNC:TINT?"), Query::kTimeInterval);
  EXPECT_EQ(SpottedQuery(":PTIM:TINT?"), Query::kTimeInterval);
  EXPECT_EQ(SpottedQuery(" :DIAG:ROSC:EFC:REL? "), Query::kEfcRelative);
  EXPECT_EQ(SpottedQuery(":LED:GPSLOCK?"), Query::kGpsLockLamp);
  EXPECT_EQ(SpottedQuery(":SYNC:TFOM? 1"), std::nullopt);
  EXPECT_EQ(SpottedQuery("*IDN?;:SYNC:TFOM?"), std::nullopt);
  EXPECT_EQ(SpottedQuery(":GPS:POS?"), std::nullopt);
  EXPECT_EQ(SpottedQuery(":SYNC:TFOM"), std::nullopt);
}

}  // namespace
}  // namespace velk::recorder
