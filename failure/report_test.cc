#include "failure/report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "failure/end_program.h"

namespace velk {
namespace {

TEST(ReportTest, ReportLineIsPieceByPiece) {
  EXPECT_EQ(ReportText(kInputPastEndOfFile, {0x1B52, 0x015C}),
            "\r\nInput past end of file in module DRAVOLIN at address 1B52:015C\r\n");
  EXPECT_EQ(ReportText(kFileNotFound, {0x0000, 0xABCD}),
            "\r\nFile not found in module DRAVOLIN at address 0000:ABCD\r\n");
}

TEST(ReportTest, EveryNumberHasItsTextOrUnprintable) {
  for (const ErrorMessage& entry : ErrorMessages) EXPECT_EQ(MessageFor(entry.number), entry.text);
  for (ErrorNumber n : {0, 1, 51, 100, 255}) EXPECT_EQ(MessageFor(n), "Unprintable error");
  EXPECT_EQ(ReportLine(51, {1, 2}), "Unprintable error in module DRAVOLIN at address 0001:0002");
}

TEST(ReportTest, InternalErrorIsUnprintableAndTerminateHasItsOwnLocation) {
  EXPECT_EQ(MessageFor(kInternalError), "Unprintable error");
  EXPECT_EQ(TerminateReportText(),
            "\r\nUnprintable error in module DRAVOLIN at address 1E9A:00FC\r\n");
}

TEST(ReportTest, StartUpFailuresHaveTheShortForm) {
  EXPECT_EQ(StartUpFailureText("Out of memory"), "\r\nOut of memory\r\n");
}

TEST(ReportTest, EveryFailingStepHasItsOwnLocation) {
  const std::vector<FailureLocation> all = {
      location::kArmPollTimer,    location::kOpenSettings,      location::kReadPortText,
      location::kReadBaudText,    location::kReadUpdateSeconds, location::kReadSpareValue,
      location::kReadModelText,   location::kOpenPortName,      location::kOpenPortFields,
      location::kOpenPortBuffers, location::kOpenPortLookUp,    location::kOpenPortTake,
      location::kOpenPortSpeed,   location::kReadPortByte,      location::kSetScreenMode,
      location::kSetForeground,   location::kSetPaletteEntry,   location::kPlaceCursor,
      location::kUnexpected,      location::kNoMemory,          location::kTerminate};
  std::set<std::pair<int, int>> seen;
  for (FailureLocation at : all) EXPECT_TRUE(seen.insert({at.segment, at.offset}).second);
}

// Records the closing steps in the order they run.
struct RecordingSteps : EndingSteps {
  std::vector<std::string> log;
  std::string output;
  bool both_console = true;
  bool throw_on_close = false;

  void SetEnding() override { log.push_back("ending"); }
  void WriteStandardOutput(std::string_view bytes) override { output.append(bytes); }
  void CloseFiles() override {
    log.push_back("close");
    if (throw_on_close) throw 42;
  }
  bool BothConsole() override { return both_console; }
  void PauseBriefly() override { log.push_back("pause:" + output); }
  void DiscardKeystrokes() override { log.push_back("discard"); }
  void WaitForKeystroke() override { log.push_back("wait"); }
  void RestoreDisplay() override { log.push_back("display:" + output); }
  void RepeatReport(std::string_view line) override {
    log.push_back("repeat:" + std::string(line));
  }
  void GiveBackHooks() override { log.push_back("hooks"); }
};

TEST(EndProgramTest, NormalEndClosesRestoresAndSucceeds) {
  RecordingSteps steps;
  EXPECT_EQ(EndProgram(steps, false), kExitNormal);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"ending", "close", "display:", "hooks"}));
  EXPECT_EQ(steps.output, "");
}

TEST(EndProgramTest, FailureOnTheConsoleReportsPromptsAndWaits) {
  RecordingSteps steps;
  EXPECT_EQ(ReportFatalError(steps, kFileNotFound, location::kOpenSettings), kExitFailure);
  const std::string report = "\r\nFile not found in module DRAVOLIN at address 1B52:0024\r\n";
  const std::string prompted = report + "\r\nHit any key to return to system";
  EXPECT_EQ(steps.log,
            (std::vector<std::string>{
                "ending", "ending", "close", "pause:" + prompted, "discard", "wait",
                "display:" + prompted + "\r\n",
                "repeat:File not found in module DRAVOLIN at address 1B52:0024", "hooks"}));
}

TEST(EndProgramTest, RedirectedFailureDoesNotPrompt) {
  RecordingSteps steps;
  steps.both_console = false;
  EXPECT_EQ(ReportFatalError(steps, kBadFileName, location::kOpenPortName), kExitFailure);
  EXPECT_EQ(steps.output, "\r\nBad file name in module DRAVOLIN at address 1C6E:0030\r\n");
  for (const std::string& step : steps.log) EXPECT_NE(step, "wait");
}

TEST(EndProgramTest, AStepThatThrowsDoesNotStopTheOthers) {
  RecordingSteps steps;
  steps.throw_on_close = true;
  EXPECT_EQ(EndProgram(steps, false), kExitNormal);
  EXPECT_EQ(steps.log.back(), "hooks");
}

}  // namespace
}  // namespace velk
