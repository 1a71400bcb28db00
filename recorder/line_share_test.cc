#include "recorder/line_share.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::recorder {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr ShareTiming kTiming{
    .pause_ns = 2 * kMs, .reply_timeout_ns = 5000 * kMs, .quiet_ns = 100 * kMs};

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Drives a share on a virtual clock: sends every byte the share offers as soon as it may, and
// keeps what went to the receiver (with the times) and what velk was given.
struct Line {
  LineShare share{kTiming};
  std::uint64_t now = 0;
  std::string sent;
  std::vector<std::uint64_t> sent_at;
  std::string shown;
  bool echo = false;  // the receiver echoes each byte as it comes (a CR as CR LF)

  void RunUntil(std::uint64_t until, bool session_busy = false) {
    while (true) {
      share.Advance(session_busy, now);
      while (const std::optional<std::uint8_t> byte = share.ByteForReceiver(now)) {
        sent.push_back(static_cast<char>(*byte));
        sent_at.push_back(now);
        share.ByteSent(now);
        if (echo) Receive(*byte == '\r' ? std::string_view("\r\n") : sent.substr(sent.size() - 1));
      }
      const std::span<const std::uint8_t> out = share.ForVelk();
      shown.append(out.begin(), out.end());
      share.VelkTook(out.size());
      const std::optional<std::uint64_t> wake = share.NextWakeNs();
      if (!wake || *wake > until) break;
      now = std::max(now + 1, *wake);
    }
    now = until;
    share.Advance(session_busy, now);
  }
  void Receive(std::string_view text) { share.FromReceiver(Bytes(text), now); }
};

TEST(LineShare, VelksFirstBytesWaitForTheQueryInFlight) {
  Line line;
  line.share.SetHeld(true, /*session_busy=*/true, 0);
  EXPECT_EQ(line.share.phase(), LineShare::Phase::kHandover);
  EXPECT_FALSE(line.share.OwnQueriesAllowed());
  EXPECT_FALSE(line.share.TakesReceiverBytes());  // the reply is velkd's
  line.share.FromVelk(Bytes("*CLS\r"), 0);
  line.RunUntil(300 * kMs, /*session_busy=*/true);
  EXPECT_EQ(line.sent, "");
  line.RunUntil(310 * kMs, /*session_busy=*/false);
  EXPECT_EQ(line.share.phase(), LineShare::Phase::kShared);
  EXPECT_EQ(line.sent, "*CLS\r");
  // Paced: two character times apart at least, from the moment the query ended.
  ASSERT_EQ(line.sent_at.size(), 5u);
  EXPECT_EQ(line.sent_at.front(), 300 * kMs);
  for (std::size_t i = 1; i < line.sent_at.size(); ++i) {
    EXPECT_GE(line.sent_at[i] - line.sent_at[i - 1], kTiming.pause_ns);
  }
}

TEST(LineShare, BytesPassBothWaysWhileShared) {
  Line line;
  line.share.SetHeld(true, false, 0);
  EXPECT_EQ(line.share.phase(), LineShare::Phase::kShared);
  line.share.FromVelk(Bytes("x"), 0);
  line.RunUntil(10 * kMs);
  line.Receive("x\r\nE-113> ");
  line.RunUntil(20 * kMs);
  EXPECT_EQ(line.sent, "x");
  EXPECT_EQ(line.shown, "x\r\nE-113> ");
  EXPECT_FALSE(line.share.TakePage());
}

const std::string kPageReply =
    ":SYST:STAT?\r\n"
    "------------------------------ Receiver Status ------------------------------\r\n"
    "SYNCHRONIZATION ..................................... [ Outputs Valid ]\r\n"
    "scpi > ";

// The page is told from velk's bytes; the receiver echoes each character as it comes.
TEST(LineShare, APageVelkAsksForIsFramed) {
  struct Case {
    const char* name;
    std::string typed;  // velk's line, CR included
    bool page;
  };
  const std::vector<Case> cases = {
      {"the page command", ":SYST:STAT?\r", true},
      {"after the start-up command", "*CLS\r:SYST:STAT?\r", true},
      {"another query", ":SYNC:TFOM?\r", false},
      {"the command with more after it", ":SYST:STAT?X\r", false},
      {"not ended by CR yet", ":SYST:STAT?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.echo = true;
    line.share.SetHeld(true, false, 0);
    line.share.FromVelk(Bytes(c.typed), 0);
    // Each byte echoed as it reaches the receiver, then the page's lines.
    line.RunUntil(200 * kMs);
    line.Receive(kPageReply.substr(std::string_view(":SYST:STAT?\r\n").size()));
    line.RunUntil(300 * kMs);
    const std::optional<status::FramedReply> page = line.share.TakePage();
    ASSERT_EQ(page.has_value(), c.page);
    if (c.page) {
      EXPECT_EQ(page->outcome, status::ReplyOutcome::kComplete);
      ASSERT_EQ(page->lines.size(), 2u);
      EXPECT_EQ(page->prompt, "scpi > ");
    }
  }
}

TEST(LineShare, APageThatStopsComingIsCutShortAfterTheTimeout) {
  Line line;
  line.share.SetHeld(true, false, 0);
  line.share.FromVelk(Bytes(":SYST:STAT?\r"), 0);
  line.RunUntil(100 * kMs);
  line.Receive(":SYST:STAT?\r\nSYNCHRONIZATION ....\r\n");
  line.RunUntil(100 * kMs + kTiming.reply_timeout_ns - 1);
  EXPECT_FALSE(line.share.TakePage());
  line.RunUntil(100 * kMs + kTiming.reply_timeout_ns);
  const std::optional<status::FramedReply> page = line.share.TakePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->outcome, status::ReplyOutcome::kCutShort);
  EXPECT_EQ(page->lines.size(), 1u);
}

// After velk lets go, velkd's own queries wait for a quiet line and for a page on its way.
TEST(LineShare, VelkdResumesOnceTheLineIsQuiet) {
  struct Case {
    const char* name;
    bool page_on_its_way;
    std::uint64_t last_byte_ms;  // from the receiver, after velk left at 1000 ms
    std::uint64_t own_again_ms;
  };
  const std::vector<Case> cases = {
      {"nothing more comes", false, 0, 1000 + 100},
      {"the receiver's last bytes", false, 1050, 1050 + 100},
      {"a page ends after velk left", true, 1800, 1800 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.share.SetHeld(true, false, 0);
    if (c.page_on_its_way) {
      line.share.FromVelk(Bytes(":SYST:STAT?\r"), 0);
      line.RunUntil(100 * kMs);
      line.Receive(":SYST:STAT?\r\n");
    }
    line.RunUntil(1000 * kMs);
    line.share.SetHeld(false, false, 1000 * kMs);
    EXPECT_EQ(line.share.phase(), LineShare::Phase::kDraining);
    if (c.last_byte_ms != 0) {
      line.RunUntil(c.last_byte_ms * kMs);
      line.Receive(c.page_on_its_way ? "line\r\nscpi > " : "scpi > ");
    }
    line.RunUntil(c.own_again_ms * kMs - 1);
    EXPECT_FALSE(line.share.OwnQueriesAllowed());
    line.RunUntil(c.own_again_ms * kMs);
    EXPECT_TRUE(line.share.OwnQueriesAllowed());
    EXPECT_EQ(line.shown.find("line"), std::string::npos);  // velk had gone
    EXPECT_EQ(line.share.TakePage().has_value(), c.page_on_its_way);
  }
}

TEST(LineShare, AReceiverThatNeverFallsQuietGivesTheLineBackAfterOneReplyTime) {
  Line line;
  line.share.SetHeld(true, false, 0);
  line.share.SetHeld(false, false, 0);
  for (std::uint64_t t = 0; t < 2 * kTiming.reply_timeout_ns; t += 50 * kMs) {
    line.RunUntil(t);
    line.Receive("?");
    if (line.share.OwnQueriesAllowed()) break;
  }
  EXPECT_TRUE(line.share.OwnQueriesAllowed());
  EXPECT_LE(line.now, kTiming.reply_timeout_ns + 50 * kMs);
}

TEST(LineShare, VelkLeavingDuringTheHandoverSendsNothing) {
  Line line;
  line.share.SetHeld(true, true, 0);
  line.share.FromVelk(Bytes("*CLS\r"), 0);
  line.share.SetHeld(false, true, 10 * kMs);
  EXPECT_TRUE(line.share.OwnQueriesAllowed());
  line.RunUntil(100 * kMs);
  EXPECT_EQ(line.sent, "");
}

TEST(LineShare, BothQueuesAreBounded) {
  Line line;
  line.share.SetHeld(true, true, 0);  // nothing leaves during the handover
  const std::string flood(LineShare::kMaxToReceiver + 10, 'a');
  line.share.FromVelk(Bytes(flood), 0);
  EXPECT_EQ(line.share.Dropped(), 10u);
  line.share.Advance(false, 0);
  const std::string page(LineShare::kMaxToVelk + 5, 'b');
  line.share.FromReceiver(Bytes(page), 0);  // velk reads nothing
  EXPECT_EQ(line.share.ForVelk().size(), LineShare::kMaxToVelk);
  EXPECT_EQ(line.share.Dropped(), 15u);
}

TEST(LineShare, ALostLineDropsVelksWaitingBytesAndCutsThePage) {
  Line line;
  line.share.SetHeld(true, false, 0);
  line.share.FromVelk(Bytes(":SYST:STAT?\r*CLS\r"), 0);
  line.RunUntil(23 * kMs);  // the page command has gone, the start-up command not yet
  line.Receive(":SYST:STAT?\r\nSYNC\r\n");
  line.share.LineLost();
  const std::optional<status::FramedReply> page = line.share.TakePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->outcome, status::ReplyOutcome::kCutShort);
  line.RunUntil(200 * kMs);
  EXPECT_EQ(line.sent.find("*CLS"), std::string::npos);
}

// A line-port client's whole lines: one at a time, each reply framed before the next goes.
TEST(LineShare, AClientsLinesGoOneAtATimeAndTheirRepliesAreFramed) {
  Line line;
  line.share.SetHeld(true, false, 0);
  ASSERT_TRUE(line.share.ReadyForLine());
  line.share.SendLine(":SYNC:TFOM?\n", ":SYNC:TFOM?", Query::kTfom);
  EXPECT_FALSE(line.share.ReadyForLine());
  line.RunUntil(40 * kMs);
  EXPECT_EQ(line.sent, ":SYNC:TFOM?\n");
  EXPECT_FALSE(line.share.ReadyForLine());  // its reply is still to come
  line.Receive("+3\r\n");
  line.share.ToHolder("not yet");  // an answer of velkd's own waits behind the receiver's bytes
  EXPECT_FALSE(line.share.TakeLineReply());
  line.Receive("scpi > ");
  line.RunUntil(50 * kMs);
  const std::optional<LineShare::LineReply> reply = line.share.TakeLineReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->spotted, Query::kTfom);
  EXPECT_EQ(reply->reply.outcome, status::ReplyOutcome::kComplete);
  EXPECT_EQ(reply->reply.lines, std::vector<std::string>{"+3"});
  EXPECT_TRUE(line.share.ReadyForLine());
  EXPECT_EQ(line.shown, "+3\r\nnot yetscpi > ");

  // With the receiver's echo, and a reply that never ends: cut short after the reply time.
  line.echo = true;
  line.share.SendLine(":PTIM:TCOD?\r", ":PTIM:TCOD?", Query::kTimeCode);
  line.RunUntil(100 * kMs);
  EXPECT_FALSE(line.share.TakeLineReply());
  line.RunUntil(100 * kMs + kTiming.reply_timeout_ns);
  const std::optional<LineShare::LineReply> silent = line.share.TakeLineReply();
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->reply.outcome, status::ReplyOutcome::kCutShort);
  EXPECT_TRUE(silent->reply.echoed);
  EXPECT_TRUE(line.share.ReadyForLine());
}

TEST(LineShare, AClientGoneMidPageStillHasItsPageFramedBeforeTheLineIsVelkds) {
  Line line;
  line.share.SetHeld(true, false, 0);
  line.share.SendLine(":SYST:STAT?\n", ":SYST:STAT?", Query::kPage);
  line.RunUntil(30 * kMs);
  line.Receive("---- Receiver Status ----\r\nSYNCHRONIZATION\r\n");
  line.share.SetHeld(false, false, 40 * kMs);  // the client has gone
  line.RunUntil(1000 * kMs);
  EXPECT_FALSE(line.share.OwnQueriesAllowed());  // the page is still on its way
  line.Receive("HEALTH MONITOR\r\nscpi > ");
  line.RunUntil(1000 * kMs + kTiming.quiet_ns - 1);
  EXPECT_FALSE(line.share.OwnQueriesAllowed());
  line.RunUntil(1000 * kMs + kTiming.quiet_ns);
  EXPECT_TRUE(line.share.OwnQueriesAllowed());
  const std::optional<LineShare::LineReply> page = line.share.TakeLineReply();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->spotted, Query::kPage);
  EXPECT_EQ(page->reply.outcome, status::ReplyOutcome::kComplete);
  EXPECT_EQ(page->reply.lines.size(), 3u);
  EXPECT_EQ(line.shown.find("HEALTH"), std::string::npos);  // nobody to show it to
}

}  // namespace
}  // namespace velk::recorder
