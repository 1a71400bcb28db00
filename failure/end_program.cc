#include "failure/end_program.h"

#include "failure/report.h"

namespace velk {
namespace {

// Runs one closing step; whatever it throws is dropped, since only the first failure is
// reported and the remaining steps must still run.
template <typename Step>
void Closing(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

// `report_line` is the failure's report line when one was written.
int EndProgramAfter(EndingSteps& steps, bool failure_reported, const Text* report_line) {
  Closing([&] { steps.SetEnding(); });
  Closing([&] { steps.CloseFiles(); });
  if (failure_reported) {
    bool prompt = false;
    Closing([&] { prompt = steps.BothConsole(); });
    if (prompt) {
      Closing([&] {
        steps.WriteStandardOutput("\r\n");
        steps.WriteStandardOutput(kHitAnyKey);
      });
      Closing([&] { steps.PauseBriefly(); });
      Closing([&] { steps.DiscardKeystrokes(); });
      Closing([&] { steps.WaitForKeystroke(); });
      Closing([&] { steps.WriteStandardOutput("\r\n"); });
    }
  }
  Closing([&] { steps.RestoreDisplay(); });
  if (report_line != nullptr) Closing([&] { steps.RepeatReport(*report_line); });
  Closing([&] { steps.GiveBackHooks(); });
  return failure_reported ? kExitFailure : kExitNormal;
}

}  // namespace

int ReportFatalError(EndingSteps& steps, ErrorNumber number, FailureLocation location) {
  Closing([&] { steps.SetEnding(); });
  const Text report = ReportText(number, location);
  // One character at a time, as standard output takes them.
  Closing([&] {
    for (char c : report) steps.WriteStandardOutput(std::string_view(&c, 1));
  });
  const Text line = ReportLine(number, location);
  return EndProgramAfter(steps, true, &line);
}

int EndProgram(EndingSteps& steps, bool failure_reported) {
  return EndProgramAfter(steps, failure_reported, nullptr);
}

}  // namespace velk
