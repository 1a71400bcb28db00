#include "tools/receiver/scpi_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::receiver {
namespace {

using namespace std::string_literals;

constexpr std::uint64_t kMs = 1'000'000;

// A two-line page that tells the moment it was composed for.
class FakePages : public PageSource {
 public:
  std::vector<std::string> PageAt(std::uint64_t now_ns) override {
    asked.push_back(now_ns);
    return {"PAGE", "AT " + std::to_string(now_ns / kMs)};
  }
  ReceiverState StateAt(std::uint64_t now_ns) override {
    asked_state.push_back(now_ns);
    return state;
  }
  std::vector<std::uint64_t> asked;
  std::vector<std::uint64_t> asked_state;
  ReceiverState state;
};

struct Exchange {
  const char* name;
  std::string input;
  std::string output;
};

class SessionTest : public ::testing::Test {
 protected:
  // Feeds `input` and returns everything the session sends by `until_ns`.
  std::string Run(const std::string& input, bool echo = true, std::uint64_t until_ns = 0) {
    ScpiSession session(pages_, SessionSettings{echo, "ID,LINE"});
    session.Receive(input);
    OutputQueue out;
    session.Advance(0, out);
    if (until_ns > 0) session.Advance(until_ns, out);
    return std::string(out.Pending());
  }
  FakePages pages_;
};

TEST_F(SessionTest, RepliesAndPromptsByteForByte) {
  const std::vector<Exchange> table = {
      {"clear status", "*CLS\r", "*CLS\r\nscpi > "},
      {"empty command", "\r", "\r\nscpi > "},
      {"LF ignored", "*CLS\r\n", "*CLS\r\nscpi > "},
      {"unknown header", "bogus\r", "bogus\r\nE-113> "},
      {"error read back", "bogus\r:SYST:ERR?\r",
       "bogus\r\nE-113> :SYST:ERR?\r\n-113,\"Undefined header\"\r\nscpi > "},
      {"empty queue", ":SYST:ERR?\r", ":SYST:ERR?\r\n+0,\"No error\"\r\nscpi > "},
      {"*CLS empties the queue", "x\r*cls\r:syst:err?\r",
       "x\r\nE-113> *cls\r\nscpi > :syst:err?\r\n+0,\"No error\"\r\nscpi > "},
      {"identity", "*IDN?\r", "*IDN?\r\nID,LINE\r\nscpi > "},
      {"long forms", "system:error:next?\r", "system:error:next?\r\n+0,\"No error\"\r\nscpi > "},
      {"no leading colon", "Syst:Err?\r", "Syst:Err?\r\n+0,\"No error\"\r\nscpi > "},
      {"blanks around", "  *CLS \t\r", "  *CLS \t\r\nscpi > "},
      {"neither short nor long", ":SYST:ERRO?\r", ":SYST:ERRO?\r\nE-113> "},
      {"query mark missing", ":SYST:ERR\r", ":SYST:ERR\r\nE-113> "},
      {"query mark where none is", "*CLS?\r", "*CLS?\r\nE-113> "},
      {"parameter not allowed", "*CLS 1\r", "*CLS 1\r\nE-108> "},
      {"newest error in prompt", "x\r*CLS 1\r", "x\r\nE-113> *CLS 1\r\nE-108> "},
      {"oldest error read first", "x\r*CLS 1\rsyst:err?\r",
       "x\r\nE-113> *CLS 1\r\nE-108> syst:err?\r\n-113,\"Undefined header\"\r\nE-108> "},
      {"special key dropped with its scan code", "\0H*CLS\r"s, "*CLS\r\nscpi > "},
      {"scan code that looks like CR", "*C\0\rLS\r"s, "*CLS\r\nscpi > "},
      {"backspace takes back", "*CLX\bS\r", "*CLX\b \bS\r\nscpi > "},
      {"DEL takes back", "*CLX\x7fS\r", "*CLX\b \bS\r\nscpi > "},
      {"backspace on an empty line", "\b*CLS\r", "*CLS\r\nscpi > "},
      {"overlong line cut, unechoed", std::string(300, 'A') + "\r",
       std::string(ScpiSession::kLineCapacity, 'A') + "\r\nE-113> "},
      {"other control bytes dropped", "\x03*C\x1bLS\r", "*CLS\r\nscpi > "},
  };
  for (const Exchange& e : table) EXPECT_EQ(Run(e.input), e.output) << e.name;
}

TEST_F(SessionTest, WithoutEchoOnlyRepliesAndPrompts) {
  EXPECT_EQ(Run("*CLS\r", false), "scpi > ");
  EXPECT_EQ(Run("bad\r:SYST:ERR?\r", false), "E-113> -113,\"Undefined header\"\r\nscpi > ");
}

TEST_F(SessionTest, StatusPageComesAfterComposingThenThePrompt) {
  ScpiSession session(pages_, SessionSettings{});
  OutputQueue out;
  session.Receive(":SYST:STAT?\r*IDN?\r");
  session.Advance(1000 * kMs, out);
  EXPECT_EQ(out.Pending(), ":SYST:STAT?\r\n");
  ASSERT_EQ(session.Deadline(), 1500 * kMs);
  session.Advance(1499 * kMs, out);
  EXPECT_EQ(out.Pending(), ":SYST:STAT?\r\n") << "nothing more while composing";
  session.Advance(1700 * kMs, out);
  // Composed for the deadline, not for the (later) moment it was looked at; the command that
  // waited behind it is taken only then.
  EXPECT_EQ(out.Pending(), ":SYST:STAT?\r\nPAGE\r\nAT 1500\r\nscpi > *IDN?\r\n" +
                               SessionSettings{}.identity + "\r\nscpi > ");
  EXPECT_EQ(out.Pages(), 1u);
  EXPECT_FALSE(session.Deadline());
}

TEST_F(SessionTest, NumericQueriesAnswerFromTheStateAtThatMoment) {
  pages_.state.tfom = 4;
  pages_.state.time_interval_s = 2.5e-9;
  pages_.state.utc_seconds = 1710513000;  // 2024-03-15T14:30:00
  const std::vector<Exchange> table = {
      {"short form", ":SYNC:TFOM?\r", ":SYNC:TFOM?\r\n+4\r\nscpi > "},
      {"long form, any case", "synchronization:tintERVAL?\r",
       "synchronization:tintERVAL?\r\n+2.5E-009\r\nscpi > "},
      {"the nodes in full", ":DIAGnostic:ROSCillator:EFControl:ABSolute?\r",
       ":DIAGnostic:ROSCillator:EFControl:ABSolute?\r\n+0\r\nscpi > "},
      {"not in holdover: refused", ":SYNC:HOLD:TUNC:PRES?\r:SYST:ERR?\r",
       ":SYNC:HOLD:TUNC:PRES?\r\nE-221> :SYST:ERR?\r\n-221,\"Settings conflict\"\r\nscpi > "},
      {"T1 from the start", ":PTIM:TCOD:FORM?\r", ":PTIM:TCOD:FORM?\r\nF1\r\nscpi > "},
      {"T2 once asked for", ":PTIM:TCOD:FORM F2\r:PTIM:TCOD:FORM?\r",
       ":PTIM:TCOD:FORM F2\r\nscpi > :PTIM:TCOD:FORM?\r\nF2\r\nscpi > "},
      {"format missing", ":PTIM:TCOD:FORM\r", ":PTIM:TCOD:FORM\r\nE-109> "},
      {"format unknown", ":PTIM:TCOD:FORM F3\r", ":PTIM:TCOD:FORM F3\r\nE-224> "},
      {"query with a parameter", ":SYNC:TFOM? 1\r", ":SYNC:TFOM? 1\r\nE-108> "},
      {"half a header", ":SYNC:HOLD?\r", ":SYNC:HOLD?\r\nE-113> "},
  };
  for (const Exchange& e : table) EXPECT_EQ(Run(e.input), e.output) << e.name;
}

// A real unit's line: any of CR, LF and CR LF ends a command; echo as the model has it and as
// :SYST:COMM:SER1:FDUP sets it; the identity and a prompt unasked at opening, then the first
// command lost, where the model does that.
TEST_F(SessionTest, EachModelKeepsItsUnitsLineBehaviour) {
  struct Case {
    const char* name;
    Model model;
    bool opened;  // the line opened before the input
    std::string input;
    std::string output;
  };
  const std::vector<Case> table = {
      {"LF ends a command", Model::kZ3801A, false, "*CLS\n*IDN?\n",
       "*CLS\r\nscpi > *IDN?\r\nID,LINE\r\nscpi > "},
      {"CR LF ends it once", Model::kZ3801A, false, "*CLS\r\n*CLS\r\n",
       "*CLS\r\nscpi > *CLS\r\nscpi > "},
      {"CR alone", Model::k58503A, false, "*CLS\r*CLS\r", "*CLS\r\nscpi > *CLS\r\nscpi > "},
      {"LF LF is an empty command between", Model::kZ3801A, false, "*CLS\n\n",
       "*CLS\r\nscpi > \r\nscpi > "},
      {"the Z3805A does not echo", Model::kZ3805A, false, "*CLS\n", "scpi > "},
      {"echo turned off and on", Model::kZ3801A, false,
       ":SYST:COMM:SER1:FDUP 0\n*CLS\n:syst:comm:ser:fdup ON\n*CLS\n",
       ":SYST:COMM:SER1:FDUP 0\r\nscpi > scpi > scpi > *CLS\r\nscpi > "},
      {"echo turned on, and asked", Model::kZ3805A, false,
       ":SYST:COMM:SER1:FDUP 1\n:SYST:COMM:SER1:FDUP?\n",
       "scpi > :SYST:COMM:SER1:FDUP?\r\n1\r\nscpi > "},
      {"a wrong duplex", Model::kZ3801A, false, ":SYST:COMM:SER1:FDUP 2\n",
       ":SYST:COMM:SER1:FDUP 2\r\nE-224> "},
      {"another port is not there", Model::kZ3801A, false, ":SYST:COMM:SER2:FDUP 0\n",
       ":SYST:COMM:SER2:FDUP 0\r\nE-113> "},
      {"banner at opening, first command lost", Model::kZ3805A, true,
       "*IDN?\n*IDN?\n:SYST:ERR?\n:SYST:ERR?\n",
       "ID,LINE\r\nscpi > E-362> ID,LINE\r\nE-362> "
       "-362,\"Framing error in program message\"\r\nscpi > +0,\"No error\"\r\nscpi > "},
      {"no banner on a Z3801A", Model::kZ3801A, true, "*CLS\n", "*CLS\r\nscpi > "},
  };
  for (const Case& c : table) {
    ScpiSession session(pages_, SessionSettings{TraitsOf(c.model).echo, "ID,LINE", 0, c.model});
    OutputQueue out;
    if (c.opened) session.Opened(out);
    session.Receive(c.input);
    session.Advance(0, out);
    EXPECT_EQ(out.Pending(), c.output) << c.name;
  }
}

// Each model answers what its units answer, in their forms; what none of its units knows is
// -113, and what the state cannot give is the unit's error for it.
TEST_F(SessionTest, EachModelAnswersItsUnitsQueries) {
  pages_.state.time_interval_s = -6.7e-9;
  pages_.state.efc_percent = 36.0921;
  pages_.state.holdover_s = 600;
  pages_.state.predicted_s = 4.32e-4;
  struct Case {
    Model model;
    const char* query;
    const char* reply;  // or the prompt after a refusal
  };
  const std::vector<Case> table = {
      {Model::k58503A, ":SYNC:TINT?", "-6.7E-009"},
      {Model::kZ3801A, ":PTIM:TINT?", "-6.7E-009"},
      {Model::kZ3801A, ":DIAG:ROSC:EFC?", "+3.60921E+001"},
      {Model::k58503A, ":DIAG:ROSC:EFC:REL?", "+3.60921E+001"},
      {Model::k58503A, ":DIAG:ROSC:EFC:ABS?", "E-113> "},
      {Model::kZ3805A, ":DIAG:ROSC:EFC:ABS?", "+0"},
      {Model::kZ3805A, ":SYNC:HOLD:DUR?", "+6.00000E+002,0"},
      {Model::kZ3801A, ":ROSC:HOLD:DUR?", "+6.00000E+002,0"},
      {Model::k58503A, ":SYNC:HOLD:TUNC:PRED?", "+4.320E-004,0"},
      {Model::k58503A, ":SYNC:HOLD:TUNC:PRES?", "E-221> "},
      {Model::kZ3801A, ":LED:GPSL?", "1"},
      {Model::kZ3805A, ":SYNC:STAT?", "LOCK"},
      {Model::kZ3801A, ":SYNC:STAT?", "E-113> "},
      {Model::kZ3801A, ":PTIM:PPS:EDGE?", "RIS"},
      {Model::k58503A, ":SYST:COMM:SER2:FDUP?", "E-113> "},
  };
  for (const Case& c : table) {
    ScpiSession session(pages_, SessionSettings{false, "ID", 0, c.model});
    OutputQueue out;
    session.Receive(std::string(c.query) + "\r");
    session.Advance(0, out);
    const std::string want =
        std::string(c.reply).ends_with("> ") ? c.reply : std::string(c.reply) + "\r\nscpi > ";
    EXPECT_EQ(out.Pending(), want) << TraitsOf(c.model).name << " " << c.query;
  }
  // While unlocked no 1 PPS is measured: refused with -230, the prompt alone.
  pages_.state.time_interval_s.reset();
  ScpiSession session(pages_, SessionSettings{false, "ID", 0, Model::kZ3801A});
  OutputQueue out;
  session.Receive(":SYNC:TINT?\n:SYST:ERR?\n");
  session.Advance(0, out);
  EXPECT_EQ(out.Pending(), "E-230> -230,\"Data corrupt or stale\"\r\nscpi > ");
}

// What a monitor of the family asks a Z3801A, in both spellings where firmware differs: each
// known to every model's units (an answer, or the error the state gives), never -113.
TEST_F(SessionTest, EveryModelKnowsWhatMonitorsOfTheFamilyAsk) {
  const char* const queries[] = {
      "*IDN?",
      ":SYNC:TFOM?",
      ":SYNC:FFOM?",
      ":SYNC:TINT?",
      ":PTIM:TINT?",
      ":SYNC:HOLD:DUR?",
      ":ROSC:HOLD:DUR?",
      ":SYNC:HOLD:TUNC:PRED?",
      ":ROSC:HOLD:TUNC:PRED?",
      ":DIAG:ROSC:EFC:REL?",
      ":DIAG:ROSC:EFC?",
      ":GPS:SAT:TRAC:COUN?",
      ":LED:GPSL?",
      ":LED:HOLD?",
      ":LED:ALAR?",
      ":GPS:REF:VAL?",
      ":PTIM:LEAP:ACC?",
      ":GPS:POS:ACT?",
      ":PTIM:GPS:SAT:VIS:PRED?",
      ":PTIM:GPS:SAT:TRAC?",
      ":GPS:SAT:TRAC:IGN?",
      ":STAT:OPER:HARD:COND?",
      ":DIAG:GPS:UTC?",
      ":PTIM:GPS:EMAN?",
      ":PTIM:GPS:ADEL?",
      ":PTIM:GPS:POS:SURV:STAT?",
      ":PTIM:GPS:POS:SURV:PROG?",
      ":PTIM:LEAP:GPST?",
      ":PTIM:LEAP:DATE?",
      ":PTIM:PPS:EDGE?",
      ":DIAG:LIF:COUN?",
      ":SYST:STAT:LENG?",
      ":SYST:COMM:SER1:FDUP?",
  };
  for (const ModelTraits& model : kModels) {
    for (const char* query : queries) {
      ScpiSession session(pages_, SessionSettings{false, "ID", 0, model.model});
      OutputQueue out;
      session.Receive(std::string(query) + "\n:SYST:ERR?\n");
      session.Advance(0, out);
      EXPECT_EQ(std::string(out.Pending()).find("-113"), std::string::npos)
          << model.name << " " << query << ": " << out.Pending();
    }
  }
}

// The time code goes out bare, kTimeCodeLeadNs before the 1 PPS it names, however early in the
// second it was asked; nothing else is taken in while it waits.
TEST_F(SessionTest, TimeCodeWaitsForTheReceiversSecond) {
  pages_.state.utc_seconds = 1710513000;  // 2024-03-15T14:30:00
  pages_.state.tfom = 4;
  ScpiSession session(pages_, SessionSettings{false, "ID", 0, Model::kZ3801A});
  OutputQueue out;
  session.Receive(":PTIM:TCOD:FORM F2\n:PTIM:TCOD?\n*IDN?\n");
  session.Advance(300 * kMs, out);
  EXPECT_EQ(out.Pending(), "scpi > ");
  EXPECT_EQ(session.Deadline(), 980 * kMs);
  session.Advance(979 * kMs, out);
  EXPECT_EQ(out.Pending(), "scpi > ");
  session.Advance(980 * kMs, out);
  EXPECT_EQ(out.Pending(), "scpi > T2202403151430014000034\r\nscpi > ID\r\nscpi > ");
  EXPECT_EQ(pages_.asked_state.back(), 980 * kMs) << "the state of the moment it went";
  // Asked inside the lead: the next second's.
  session.Receive(":PTIM:TCOD?\n");
  session.Advance(1990 * kMs, out);
  EXPECT_EQ(session.Deadline(), 2980 * kMs);
}

TEST_F(SessionTest, EveryNthPageIsCutShortThenThePromptFollows) {
  ScpiSession session(pages_, SessionSettings{false, "ID", 2});
  std::vector<std::string> replies;
  for (std::uint64_t poll = 0; poll < 4; ++poll) {
    OutputQueue out;
    session.Receive(":SYST:STAT?\r");
    session.Advance(poll * 1000 * kMs, out);
    session.Advance(poll * 1000 * kMs + ScpiSession::kComposeNs, out);
    replies.emplace_back(out.Pending());
  }
  EXPECT_EQ(replies[0], "PAGE\r\nAT 500\r\nscpi > ");
  EXPECT_EQ(replies[1], "PAGE\r\nA\r\nscpi > ") << "half the page, a line end, the prompt";
  EXPECT_EQ(replies[2], "PAGE\r\nAT 2500\r\nscpi > ");
  EXPECT_EQ(replies[3], replies[1]);
}

TEST_F(SessionTest, FullErrorQueueEndsWithQueueOverflow) {
  std::string input;
  for (std::size_t i = 0; i < ErrorQueue::kCapacity + 3; ++i) input += "x\r";
  ScpiSession session(pages_, SessionSettings{false, "ID"});
  OutputQueue out;
  session.Receive(input);
  session.Advance(0, out);
  EXPECT_EQ(session.Prompt(), "E-350> ");
  std::string replies;
  for (std::size_t i = 0; i <= ErrorQueue::kCapacity; ++i) {
    OutputQueue answer;
    session.Receive(":SYST:ERR?\r");
    session.Advance(0, answer);
    const std::string_view reply = answer.Pending();
    replies += std::string(reply.substr(0, reply.find('\r'))) + " ";
  }
  std::string expected;
  for (std::size_t i = 0; i + 1 < ErrorQueue::kCapacity; ++i)
    expected += "-113,\"Undefined header\" ";
  expected += "-350,\"Queue overflow\" +0,\"No error\" ";
  EXPECT_EQ(replies, expected);
}

TEST_F(SessionTest, InputBeyondTheBufferIsLostAndReported) {
  ScpiSession session(pages_, SessionSettings{false, "ID"});
  OutputQueue out;
  // One byte too many, of a kind that is dropped.
  session.Receive(std::string(ScpiSession::kInputCapacity + 1, '\x01'));
  session.Advance(0, out);
  session.Receive(":SYST:ERR?\r");
  session.Advance(0, out);
  EXPECT_EQ(out.Pending(), "-363,\"Input buffer overrun\"\r\nscpi > ");
}

TEST_F(SessionTest, InputWaitsWhileTheLineIsBackedUp) {
  ScpiSession session(pages_, SessionSettings{false, "ID"});
  OutputQueue out;
  out.Append(std::string(ScpiSession::kBacklogLimit, '.'));
  session.Receive("*CLS\r");
  session.Advance(0, out);
  EXPECT_EQ(out.Backlog(), ScpiSession::kBacklogLimit);
  out.Consume(1);
  session.Advance(0, out);
  EXPECT_TRUE(out.Pending().ends_with("scpi > "));
}

}  // namespace
}  // namespace velk::receiver
