// Program: the start-up sequence, MainLoop and PollStatus, over one Platform. It owns the
// program-wide records (Settings, FirstPoll, CommandText, ReceivedByte, KeyText, Ending) and the
// screen, port and timer state, one instance each, for the whole run.
//
// Start-up runs its steps in a fixed order; MainLoop then repeats: show every received byte
// except LF, read one key without waiting, end on Escape, else send the key text to the port. A
// PollCheck is made before every step, so a due status poll runs between two steps and never
// inside one. Run() returns the exit status once the program has ended by any way out.
#pragma once

#include <string_view>

#include "console/console.h"
#include "control/poll_timer.h"
#include "failure/end_program.h"
#include "platform/platform.h"
#include "serial/send_command.h"
#include "serial/serial_port.h"
#include "settings/settings.h"

namespace velk {

class Program final : private StepBoundary, private PollHandler, private EndingSteps {
 public:
  explicit Program(Platform& platform);

  // The whole run: start-up, MainLoop, the ending. Never throws.
  int Run() noexcept;

  const Console& console() const { return console_; }
  const Settings& settings() const { return Settings_; }
  const PollTimer& poll_timer() const { return poll_timer_; }
  bool ending() const { return Ending; }

 private:
  void StartUp();
  // Returns when Escape (or an end request) has been read.
  void MainLoop();
  // The idle wait of a pass that found nothing to do: until a byte, a key, the next expiry.
  void WaitForActivity();

  void PollCheck() override;
  void PollStatus() override;

  void SetEnding() override;
  void WriteStandardOutput(std::string_view bytes) override;
  void CloseFiles() override;
  bool BothConsole() override;
  void PauseBriefly() override;
  void DiscardKeystrokes() override;
  void WaitForKeystroke() override;
  void RestoreDisplay() override;
  void RepeatReport(std::string_view line) override;
  void GiveBackHooks() override;

  Platform& platform_;
  Console console_;
  SerialPort port_;
  PollTimer poll_timer_;

  Settings Settings_;
  bool FirstPoll = false;
  Text CommandText;
  Text ReceivedByte;
  Text KeyText;
  bool Ending = false;
  bool report_on_program_screen_ = false;
};

}  // namespace velk
