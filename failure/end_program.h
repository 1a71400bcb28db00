// The one way the program ends: ReportFatalError after a failure, EndProgram after Escape, the
// end of a redirected input or an end request. The steps and their order live here; the
// program supplies each step through EndingSteps.
//
// EndProgram, in this order: Ending set (no poll starts any more); every open file closed (the
// serial port with its bounded drain); only after a failure and only when standard input and
// standard output are both the console, CR LF and "Hit any key to return to system", a short
// pause, waiting keystrokes discarded, one keystroke waited for and discarded, CR LF; the
// display put back; after a failure on the console, the report line once more on the normal
// screen; the hooks given back. It returns the exit status: 0 after a normal end, 1 after a
// reported failure (so that whatever started the program can tell failure from success).
//
// No step may raise: once ending has begun, a second failure is never reported.
#pragma once

#include <string_view>

#include "failure/error_messages.h"
#include "failure/failure_location.h"

namespace velk {

class EndingSteps {
 public:
  virtual ~EndingSteps() = default;
  virtual void SetEnding() = 0;
  // Standard output as the report sees it: the program's screen, or the redirected output.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
  virtual void CloseFiles() = 0;
  virtual bool BothConsole() = 0;
  virtual void PauseBriefly() = 0;
  virtual void DiscardKeystrokes() = 0;
  virtual void WaitForKeystroke() = 0;
  virtual void RestoreDisplay() = 0;
  // After the display is back: the report line on the user's normal screen (console only).
  virtual void RepeatReport(std::string_view line) = 0;
  virtual void GiveBackHooks() = 0;
};

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

// Writes the report of a failure and ends the program; returns the exit status.
int ReportFatalError(EndingSteps& steps, ErrorNumber number, FailureLocation location);

// The closing steps; returns the exit status.
int EndProgram(EndingSteps& steps, bool failure_reported);

}  // namespace velk
