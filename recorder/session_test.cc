#include "recorder/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace velk::recorder {
namespace {

constexpr std::uint64_t kPause = CommandPauseNs(19200);  // two character times
constexpr std::uint64_t kTimeout = 5'000'000'000;

class SessionTest : public ::testing::Test {
 protected:
  explicit SessionTest(bool time_codes = false)
      : session_({.pause_ns = kPause, .reply_timeout_ns = kTimeout}, time_codes) {}

  // Sends what the session offers until the command is out; the bytes and when each went.
  std::string SendCommand() {
    std::string sent;
    while (true) {
      const std::optional<std::uint8_t> byte = session_.ByteDue(now_);
      if (!byte) {
        const std::optional<std::uint64_t> wake = session_.NextWakeNs();
        if (!wake || *wake <= now_) break;
        if (!sent.empty() && sent.back() == '\r') break;
        EXPECT_GE(*wake - now_, sent.empty() ? 0 : kPause);
        now_ = *wake;
        continue;
      }
      sent += static_cast<char>(*byte);
      session_.ByteSent(now_);
      if (*byte == '\r') break;
    }
    return sent;
  }
  void Receive(std::string_view bytes, LineStamp stamp = {}) {
    session_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, now_, stamp);
  }
  // The receiver's answer to `command`: its echo, the lines, a prompt.
  void Answer(std::string_view command, std::string_view lines,
              std::string_view prompt = "scpi > ") {
    Receive(std::string(command) + "\r\n" + std::string(lines) + std::string(prompt));
  }

  // The line opened and the identity known: polls ask only their own queries.
  void Identify() {
    session_.Connect(now_);
    EXPECT_EQ(SendCommand(), "*IDN?\r");
    Answer("*IDN?", "HEWLETT-PACKARD,Z3801A,3542A05653,3543-A\r\n");
    ASSERT_TRUE(session_.TakeIdentity());
  }
  // Answers every command as a unit without echo would, `lines` for those listed, "+1" for the
  // rest; the commands in the order asked.
  std::vector<std::string> AnswerAll(const std::map<std::string, std::string>& replies) {
    std::vector<std::string> asked;
    while (session_.Busy()) {
      std::string command = SendCommand();
      if (command.empty()) break;
      command.pop_back();
      asked.push_back(command);
      const auto it = replies.find(command);
      Receive(it != replies.end() ? it->second : "+1\r\nscpi > ");
    }
    return asked;
  }

  std::uint64_t now_ = 1'000;
  ReceiverSession session_;
};

class TimeCodeSessionTest : public SessionTest {
 protected:
  TimeCodeSessionTest() : SessionTest(true) {}
};

TEST(CommandPause, TwoCharacterTimesAtTheLinesSpeed) {
  // 20 bits at 9600 bit/s take 2,083,333.3 ns; the integer division drops the fraction.
  EXPECT_EQ(CommandPauseNs(9600), 2'083'333u);
  EXPECT_EQ(CommandPauseNs(19200), 1'041'666u);
  EXPECT_EQ(CommandPauseNs(115200), 173'611u);
}

TEST_F(SessionTest, CommandsArePacedCharacterByCharacterAndEndInCrAlone) {
  session_.Connect(now_);
  const std::uint64_t start = now_;
  EXPECT_EQ(SendCommand(), "*IDN?\r");
  // Five characters, each followed by its pause, then CR at once after the last pause.
  EXPECT_EQ(now_ - start, 5 * kPause);
  EXPECT_FALSE(session_.ByteDue(now_ + 10 * kPause));  // nothing more until the reply
  // The clock stands where the CR went out, and the reply's time runs from there.
  EXPECT_EQ(session_.NextWakeNs(), now_ + kTimeout);
  Answer("*IDN?", "VELK,GPS REFERENCE SIMULATOR,SIM000001,1.0\r\n");
  const std::optional<status::Identity> identity = session_.TakeIdentity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->model, "GPS REFERENCE SIMULATOR");
  EXPECT_FALSE(session_.Busy());
}

TEST_F(SessionTest, APollAsksEveryNumberOneAtATimeThenThePage) {
  Identify();
  session_.BeginPoll(true, now_);
  std::vector<std::string> asked;
  while (session_.Busy()) {
    std::string command = SendCommand();
    ASSERT_FALSE(command.empty());
    command.pop_back();
    asked.push_back(command);
    if (command == ":SYNC:TFOM?")
      Answer(command, "+3\r\n");
    else if (command == ":SYNC:HOLD:DUR?")
      Answer(command, "+0,+0\r\n");
    else if (command == ":SYST:STAT?")
      Answer(command, "page line 1\r\npage line 2\r\n");
    else
      Answer(command, "+1\r\n");
  }
  ASSERT_EQ(asked.size(), kPollQueries.size() + kPageQueries.size());
  for (std::size_t i = 0; i < kPollQueries.size(); ++i) {
    EXPECT_EQ(asked[i], CommandOf(kPollQueries[i]));
  }
  for (std::size_t i = 0; i < kPageQueries.size(); ++i) {
    EXPECT_EQ(asked[kPollQueries.size() + i], CommandOf(kPageQueries[i]));
  }
  EXPECT_EQ(asked.back(), ":SYST:STAT?");
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll);
  EXPECT_TRUE(poll->answered);
  EXPECT_EQ(poll->replies.figures.tfom, 3);
  EXPECT_FALSE(poll->replies.figures.present_uncertainty_s);  // not in holdover: not asked
  ASSERT_TRUE(poll->page);
  EXPECT_EQ(poll->page->lines, (std::vector<std::string>{"page line 1", "page line 2"}));
  EXPECT_EQ(session_.LastCompleteNs(), now_);
}

TEST_F(SessionTest, AnErrorInThePromptIsDrainedBeforeTheNextQuery) {
  Identify();
  session_.BeginPoll(false, now_);
  EXPECT_EQ(SendCommand(), ":SYNC:TFOM?\r");
  Answer(":SYNC:TFOM?", "", "E-113> ");
  EXPECT_EQ(SendCommand(), ":SYST:ERR?\r");
  Answer(":SYST:ERR?", "-113,\"Undefined header\"\r\n", "E-230> ");  // another waits
  EXPECT_EQ(SendCommand(), ":SYST:ERR?\r");
  Answer(":SYST:ERR?", "-230,\"Data corrupt or stale\"\r\n");
  EXPECT_EQ(SendCommand(), ":SYNC:FFOM?\r");  // the poll goes on where it was
}

TEST_F(SessionTest, InHoldoverThePresentUncertaintyIsAskedToo) {
  Identify();
  session_.BeginPoll(false, now_);
  bool asked_present = false;
  while (session_.Busy()) {
    std::string command = SendCommand();
    command.pop_back();
    if (command == ":SYNC:HOLD:DUR?")
      Answer(command, "+14,+1\r\n");
    else if (command == ":SYNC:HOLD:TUNC:PRES?") {
      asked_present = true;
      Answer(command, "+1.0E-006\r\n");
    } else
      Answer(command, "+1\r\n");
  }
  EXPECT_TRUE(asked_present);
  EXPECT_EQ(session_.TakePoll()->replies.figures.present_uncertainty_s, 1e-6);
}

TEST_F(SessionTest, AReceiverThatSaysNothingCostsOneTimeoutAndThePollIsGivenUp) {
  session_.BeginPoll(true, now_);
  EXPECT_EQ(SendCommand(), "*IDN?\r");  // not known yet: asked first
  now_ += kTimeout - 1;
  session_.Advance(now_);
  EXPECT_TRUE(session_.Busy());
  now_ += 1;
  session_.Advance(now_);
  EXPECT_FALSE(session_.Busy());
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll);
  EXPECT_FALSE(poll->answered);
  EXPECT_EQ(poll->complete_replies, 0);
  EXPECT_FALSE(session_.LastCompleteNs());
  EXPECT_EQ(poll->failures, std::vector<PollError>{PollError::kTimeout});
}

TEST_F(SessionTest, APageCutShortIsKeptWithWhatCame) {
  Identify();
  session_.BeginPoll(true, now_);
  while (session_.Busy()) {
    std::string command = SendCommand();
    command.pop_back();
    if (command != ":SYST:STAT?") {
      Answer(command, "+1\r\n");
      continue;
    }
    Receive(command + "\r\nfirst line\r\nsecond li");
    now_ += kTimeout;  // the rest never comes
    session_.Advance(now_);
  }
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll && poll->page);
  EXPECT_EQ(poll->page->outcome, status::ReplyOutcome::kCutShort);
  EXPECT_EQ(poll->page->lines.front(), "first line");
  EXPECT_TRUE(poll->answered);  // the numbers came
  ASSERT_FALSE(poll->failures.empty());
  EXPECT_EQ(poll->failures.back(), PollError::kCutShort);
}

// Each query without a usable reply is one failure of its kind, told in the poll's order; the
// receiver's own errors are the recorder's to count (it knows which are no error).
TEST_F(SessionTest, EachQueryWithoutAUsableReplyIsOneFailureOfItsKind) {
  Identify();
  session_.BeginPoll(false, now_);
  while (session_.Busy()) {
    std::string command = SendCommand();
    command.pop_back();
    if (command == ":SYNC:TFOM?") {
      Answer(command, "three\r\n");  // ended, but no number
    } else if (command == ":SYNC:FFOM?") {
      Receive(command + "\r\n+0");  // begun, never ended
      now_ += kTimeout;
      session_.Advance(now_);
    } else if (command == ":SYNC:TINT?") {
      Answer(command, "", "E-113> ");
    } else if (command == ":SYST:ERR?") {
      Answer(command, "-113,\"Undefined header\"\r\n");
    } else {
      Answer(command, "");  // a reply without a figure: nothing to read, nothing wrong
    }
  }
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll);
  EXPECT_TRUE(poll->answered);
  EXPECT_EQ(poll->failures, (std::vector<PollError>{PollError::kGarbled, PollError::kCutShort}));
  EXPECT_EQ(poll->failures.size(), poll->problems.size());
  ASSERT_EQ(poll->errors.size(), 1u);
  EXPECT_EQ(poll->errors[0].number, -113);
}

TEST_F(SessionTest, ABytesDelayExtendsTheReplysTime) {
  Identify();
  session_.BeginPoll(false, now_);
  EXPECT_EQ(SendCommand(), ":SYNC:TFOM?\r");
  Receive(":SYNC:TFOM?\r\n");
  now_ += kTimeout - 1;
  Receive("+");  // a slow receiver, still talking
  now_ += kTimeout - 1;
  session_.Advance(now_);
  EXPECT_TRUE(session_.Busy());
  Receive("3\r\nscpi > ");
  EXPECT_EQ(SendCommand(), ":SYNC:FFOM?\r");
}

// A Z3805A set to echo nothing sends its identity and a prompt as the port opens, then drops the
// first command with -362: the unasked text is no reply, the error is drained and the identity
// asked again.
TEST_F(SessionTest, TheIdentitySentAtOpenAndTheFirstCommandDroppedAreTakenInTurn) {
  session_.Connect(now_);
  Receive("SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\nscpi > ");  // as the port opens
  EXPECT_EQ(SendCommand(), "*IDN?\r");
  EXPECT_FALSE(session_.TakeIdentity());
  Receive("E-362> ");
  EXPECT_EQ(SendCommand(), ":SYST:ERR?\r");
  Receive("-362,\"Framing error\"\r\nscpi > ");
  EXPECT_EQ(SendCommand(), "*IDN?\r");
  Receive("SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\nscpi > ");
  const std::optional<status::Identity> identity = session_.TakeIdentity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->model, "Z3805A");
  EXPECT_FALSE(session_.Busy());
}

// A command dropped in a poll is asked again once, after the drain; dropped again, the poll goes
// on without it.
TEST_F(SessionTest, ADroppedCommandIsAskedAgainOnce) {
  Identify();
  session_.BeginPoll(false, now_);
  const std::vector<std::string> asked = AnswerAll({
      {":SYNC:TFOM?", "E-362> "},
      {":SYNC:FFOM?", "E-362> "},
      {":SYST:ERR?", "-362,\"Framing error\"\r\nscpi > "},
  });
  ASSERT_GE(asked.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 9),
            (std::vector<std::string>{":SYNC:TFOM?", ":SYST:ERR?", ":SYNC:TFOM?", ":SYST:ERR?",
                                      ":SYNC:FFOM?", ":SYST:ERR?", ":SYNC:FFOM?", ":SYST:ERR?",
                                      ":SYNC:TINT?"}));
  EXPECT_EQ(asked.size(), kPollQueries.size() + 6);
}

// Until a reply has told who the receiver is, each poll asks it first.
TEST_F(SessionTest, TheIdentityIsAskedUntilItIsKnown) {
  session_.Connect(now_);
  EXPECT_EQ(SendCommand(), "*IDN?\r");
  Receive("*IDN?\r\nscpi > ");  // no reply line
  EXPECT_FALSE(session_.Busy());
  session_.BeginPoll(false, now_);
  std::vector<std::string> asked = AnswerAll({{"*IDN?", "bad\r\nscpi > "}});
  EXPECT_EQ(asked.front(), "*IDN?");
  EXPECT_EQ(asked.size(), kPollQueries.size() + 1);
  EXPECT_FALSE(session_.TakeIdentity());
  session_.BeginPoll(false, now_);
  asked = AnswerAll({{"*IDN?", "HEWLETT-PACKARD,58503A,0000A00000,3704-C\r\nscpi > "}});
  EXPECT_EQ(asked.front(), "*IDN?");
  ASSERT_TRUE(session_.TakeIdentity());
  session_.BeginPoll(false, now_);
  asked = AnswerAll({});
  EXPECT_EQ(asked.front(), ":SYNC:TFOM?");
  EXPECT_EQ(asked.size(), kPollQueries.size());
}

// A unit without echo: the reply lines alone, and a refused figure's error prompt alone. -230
// (no figure now: TINT while unlocked) is drained and leaves the figure absent, no failure.
TEST_F(SessionTest, RepliesWithoutEchoAndAFigureThatIsNotThere) {
  Identify();
  session_.BeginPoll(false, now_);
  AnswerAll({
      {":SYNC:TFOM?", "+9\r\nscpi > "},
      {":SYNC:TINT?", "E-230> "},
      {":SYNC:HOLD:DUR?", "+6.00000E+002,0\r\nscpi > "},
      {":SYST:ERR?", "-230,\"Data corrupt or stale\"\r\nscpi > "},
      {":PTIM:TCOD?", "T2200702042004323100034\r\nscpi > "},
  });
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll);
  EXPECT_EQ(poll->replies.figures.tfom, 9);
  EXPECT_FALSE(poll->replies.figures.pps_ti_s);
  ASSERT_TRUE(poll->replies.time_code);
  EXPECT_EQ(poll->replies.time_code->time, (status::CivilDateTime{2007, 2, 4, 20, 4, 32}));
  EXPECT_TRUE(poll->failures.empty()) << poll->problems.front();
  ASSERT_EQ(poll->errors.size(), 1u);
  EXPECT_EQ(poll->errors[0].number, -230);
}

// Firmware that knows a query by an older name: refused as unknown, the older spelling is asked
// and kept for the session; a query refused by both names is not asked again on this line.
TEST_F(SessionTest, OlderSpellingsAreTriedWhenRefusedAndLearnedOnce) {
  Identify();
  const std::string kUnknown = "E-113> ";
  const std::string kUndefined = "-113,\"Undefined header\"\r\nscpi > ";
  const std::map<std::string, std::string> replies = {
      {":SYNC:TINT?", kUnknown},     {":PTIM:TINT?", "-6.7E-009\r\nscpi > "},
      {":SYNC:HOLD:DUR?", kUnknown}, {":ROSC:HOLD:DUR?", kUnknown},
      {":SYST:ERR?", kUndefined},
  };
  session_.BeginPoll(false, now_);
  std::vector<std::string> asked = AnswerAll(replies);
  const auto count = [&asked](const std::string& command) {
    return std::count(asked.begin(), asked.end(), command);
  };
  EXPECT_EQ(count(":SYNC:TINT?"), 1);
  EXPECT_EQ(count(":PTIM:TINT?"), 1);
  EXPECT_EQ(count(":ROSC:HOLD:DUR?"), 1);
  EXPECT_EQ(session_.TakePoll()->replies.figures.pps_ti_s, -6.7e-9);
  EXPECT_EQ(session_.CommandFor(Query::kTimeInterval), ":PTIM:TINT?");
  EXPECT_EQ(session_.CommandFor(Query::kHoldDuration), "");

  session_.BeginPoll(false, now_);
  asked = AnswerAll(replies);
  EXPECT_EQ(count(":SYNC:TINT?"), 0);
  EXPECT_EQ(count(":PTIM:TINT?"), 1);
  EXPECT_EQ(count(":SYNC:HOLD:DUR?") + count(":ROSC:HOLD:DUR?"), 0);
  EXPECT_EQ(count(":SYST:ERR?"), 0);
  EXPECT_EQ(session_.TakePoll()->replies.figures.pps_ti_s, -6.7e-9);

  // A new line: the newer names first again.
  Identify();
  EXPECT_EQ(session_.CommandFor(Query::kTimeInterval), ":SYNC:TINT?");
}

TEST_F(TimeCodeSessionTest, TheT2FormIsSetAtEachConnection) {
  session_.Connect(now_);
  EXPECT_EQ(SendCommand(), "*IDN?\r");
  Answer("*IDN?", "SYMMETRICOM,Z3805A,3625A02931,1.01.03-A\r\n");
  EXPECT_EQ(SendCommand(), ":PTIM:TCOD:FORM F2\r");
  Answer(":PTIM:TCOD:FORM F2", "");
  EXPECT_FALSE(session_.Busy());
}

// The reply's time is that of the read that brought its first byte: not the echo's, and not
// the read that ended it; the line is read at once until that byte has come.
TEST_F(TimeCodeSessionTest, ACodeCarriesTheTimeItsFirstByteWasRead) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // read one after the other, the n-th stamped n
    std::uint64_t stamped;
  };
  const std::vector<Case> cases = {
      {"echo, then the code a second later",
       {":PTIM:TCOD?\r\n", "T2202603151200053000034\r\nscpi > "},
       2},
      {"the code in pieces", {":PTIM:TCOD?\r\n", "T220260", "315120005300", "0034\r\nscpi > "}, 2},
      {"the echo's end and the code together",
       {":PTIM:TCOD?", "\r\nT2202603151200053000034\r\n", "scpi > "},
       2},
      {"all in one read", {":PTIM:TCOD?\r\nT2202603151200053000034\r\nscpi > "}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.AskTimeCode(now_);
    EXPECT_EQ(SendCommand(), ":PTIM:TCOD?\r");
    EXPECT_TRUE(session_.AwaitingTimeCode());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const std::uint64_t n = i + 1;
      Receive(c.chunks[i], {.utc_ns = static_cast<std::int64_t>(n) * 1000, .monotonic_ns = n});
      // Read at once until the reply has begun; the rest of it may gather.
      EXPECT_EQ(session_.AwaitingTimeCode(), n < c.stamped) << n;
    }
    const std::optional<TimeCodeReply> code = session_.TakeTimeCode();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->line, "T2202603151200053000034");
    EXPECT_EQ(code->first_byte.monotonic_ns, c.stamped);
    EXPECT_EQ(code->first_byte.utc_ns, static_cast<std::int64_t>(c.stamped) * 1000);
    EXPECT_FALSE(session_.Busy());
  }
}

TEST_F(TimeCodeSessionTest, PollsLeaveTheCodeOutAndCarryTheLatestOne) {
  session_.AskTimeCode(now_);
  EXPECT_EQ(SendCommand(), ":PTIM:TCOD?\r");
  Answer(":PTIM:TCOD?", "T2202603151200053000034\r\n");
  ASSERT_TRUE(session_.TakeTimeCode());
  session_.BeginPoll(false, now_);
  while (session_.Busy()) {
    std::string command = SendCommand();
    command.pop_back();
    EXPECT_NE(command, ":PTIM:TCOD?");
    Answer(command, command == ":SYNC:HOLD:DUR?" ? "+0,+0\r\n" : "+1\r\n");
  }
  const std::optional<PollResult> poll = session_.TakePoll();
  ASSERT_TRUE(poll && poll->replies.time_code);
  EXPECT_EQ(poll->replies.time_code->tfom, 3);
  EXPECT_TRUE(poll->failures.empty());
}

// Refused, the code is an empty reply (the recorder waits before it asks again) and its error is
// drained.
TEST_F(TimeCodeSessionTest, ARefusedCodeIsAnEmptyReplyAndItsErrorIsDrained) {
  session_.AskTimeCode(now_);
  EXPECT_EQ(SendCommand(), ":PTIM:TCOD?\r");
  Answer(":PTIM:TCOD?", "", "E-113> ");
  const std::optional<TimeCodeReply> code = session_.TakeTimeCode();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->line, "");
  EXPECT_EQ(SendCommand(), ":SYST:ERR?\r");
  Answer(":SYST:ERR?", "-113,\"Undefined header\"\r\n");
  EXPECT_FALSE(session_.Busy());
  EXPECT_FALSE(session_.TakeTimeCode());
}

TEST_F(TimeCodeSessionTest, ACodeThatNeverComesIsNoReply) {
  session_.AskTimeCode(now_);
  EXPECT_EQ(SendCommand(), ":PTIM:TCOD?\r");
  now_ += kTimeout;
  session_.Advance(now_);
  EXPECT_FALSE(session_.TakeTimeCode());
  EXPECT_FALSE(session_.Busy());
}

}  // namespace
}  // namespace velk::recorder
