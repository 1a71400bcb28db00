// velk-vga: the status monitor, drawing its screen in a 640 x 480 window.
#include "control/program.h"
#include "failure/report.h"
#include "platform/linux/linux_machine.h"
#include "platform/window/window_front_end.h"

int main() {
  velk::LinuxMachine machine(velk::TerminateReportText(), velk::MakeWindowFrontEnd);
  velk::Platform platform = machine.platform();
  velk::Program program(platform);
  return program.Run();
}
