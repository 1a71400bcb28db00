// velk: the status monitor, drawing its screen in the terminal it runs in.
#include "control/program.h"
#include "failure/report.h"
#include "platform/linux/linux_machine.h"

int main() {
  velk::LinuxMachine machine(velk::TerminateReportText());
  velk::Platform platform = machine.platform();
  velk::Program program(platform);
  return program.Run();
}
