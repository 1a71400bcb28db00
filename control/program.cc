#include "control/program.h"

#include <new>

#include "console/read_key.h"
#include "failure/failure.h"
#include "settings/read_settings.h"

namespace velk {
namespace {

// How long the failure prompt lets a key that is still held down come up before it discards
// the waiting keystrokes.
constexpr std::uint64_t kPromptPauseNs = 200'000'000;

}  // namespace

Program::Program(Platform& platform)
    : platform_(platform),
      console_(platform.display, platform.output),
      port_(platform.serial, platform.host),
      poll_timer_(platform.host) {}

int Program::Run() noexcept {
  try {
    try {
      StartUp();
      MainLoop();
      return EndProgram(*this, false);
    } catch (const Failure& failure) {
      return ReportFatalError(*this, failure.number, failure.location);
    } catch (const std::bad_alloc&) {
      return ReportFatalError(*this, kOutOfMemory, location::kNoMemory);
    } catch (...) {
      return ReportFatalError(*this, kInternalError, location::kUnexpected);
    }
  } catch (...) {
    // The ending itself drops whatever its steps throw; this is the last guard.
    return kExitFailure;
  }
}

void Program::StartUp() {
  PollCheck();  // the timer is still Off with nothing pending: the check finds nothing
  PollCheck();
  console_.SetUpScreen();  // the cleared screen, the mode switch, the banner and its colours
  PollCheck();
  FirstPoll = true;  // the first poll clears the banner away
  PollCheck();
  Settings_ = ReadSettings(platform_.files);  // VELK.SET's five items, checked
  PollCheck();
  console_.ShowSettings(Settings_.ModelText, Settings_.BaudText, Settings_.PortText);
  PollCheck();
  port_.OpenPort(Settings_.PortText, Settings_.BaudText);
  PollCheck();
  poll_timer_.ArmPollTimer(Settings_.UpdateSeconds, *this);  // PollStatus every UpdateSeconds
  PollCheck();
  poll_timer_.StartPollTimer();
  PollCheck();
  CommandText = "*CLS";  // the receiver's error queue and status cleared first
  PollCheck();
  // Held while the command goes out, so that no poll starts a second send in the middle.
  poll_timer_.HoldPollTimer();
  SendCommand(CommandText, port_, *this, platform_.host);
  poll_timer_.ReleasePollTimer();
  PollCheck();  // a poll that fell due during the send starts here, before MainLoop
}

void Program::MainLoop() {
  for (;;) {
    bool busy = false;
    PollCheck();
    while (port_.BytesWaiting() > 0) {
      busy = true;
      PollCheck();
      ReceivedByte = port_.ReadPortByte();
      PollCheck();
      if (ReceivedByte != "\n") {
        PollCheck();
        console_.PrintText(ReceivedByte);
      }
      PollCheck();
    }
    PollCheck();
    console_.Present();
    KeyText = ReadKey(platform_.keyboard);
    PollCheck();
    if (KeyText == "\x1b" || platform_.host.EndRequested()) {
      PollCheck();  // a poll that falls due now still runs before the end
      return;
    }
    PollCheck();
    port_.WritePort(KeyText);
    PollCheck();
    if (!busy && KeyText.empty()) WaitForActivity();
  }
}

void Program::WaitForActivity() {
  console_.Present();
  platform_.host.Wait(
      WaitRequest{.until_ns = poll_timer_.NextExpiryNs(), .keyboard = true, .receive = true});
}

void Program::PollCheck() {
  poll_timer_.PollCheck(Ending);
}

void Program::PollStatus() {
  PollCheck();
  if (FirstPoll) console_.ClearScreen();
  PollCheck();
  FirstPoll = false;
  PollCheck();
  CommandText = ":SYST:STAT?";
  PollCheck();
  SendCommand(CommandText, port_, *this, platform_.host);
  PollCheck();
  console_.PlaceCursor(1, 1);
  PollCheck();
}

// The closing steps.

void Program::SetEnding() {
  Ending = true;
}

void Program::WriteStandardOutput(std::string_view bytes) {
  console_.WriteStandardOutput(bytes);
  console_.Present();
}

void Program::CloseFiles() {
  port_.ClosePort();
}

bool Program::BothConsole() {
  return platform_.keyboard.IsConsole() && platform_.output.IsConsole();
}

void Program::PauseBriefly() {
  const std::uint64_t until = platform_.host.NowNs() + kPromptPauseNs;
  while (platform_.host.NowNs() < until && !platform_.host.EndRequested()) {
    platform_.host.Wait(WaitRequest{.until_ns = until});
  }
}

void Program::DiscardKeystrokes() {
  platform_.keyboard.DiscardKeystrokes();
}

void Program::WaitForKeystroke() {
  platform_.keyboard.WaitForKeystroke();
}

void Program::RestoreDisplay() {
  report_on_program_screen_ = console_.ModeSet() && platform_.output.IsConsole();
  console_.Present();
  console_.LeaveMode();
}

void Program::RepeatReport(std::string_view line) {
  // A redirected output already holds the report; so does the normal screen when the failure
  // came before the program's own screen was set up.
  if (!report_on_program_screen_) return;
  Text text(line);
  text += "\r\n";
  platform_.display.WriteText(text);
}

void Program::GiveBackHooks() {
  platform_.output.Flush();
  platform_.host.GiveBackHooks();
}

}  // namespace velk
