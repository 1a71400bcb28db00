// The Linux machine: every platform service of the program on Linux, built in the order in
// which they are taken and given back in the reverse order through one restore stack. The
// display is the terminal when standard output is one, otherwise there is no display beyond
// the screen model and screen text goes to standard output as plain bytes.
#pragma once

#include <memory>

#include "platform/linux/linux_files.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/linux_keyboard.h"
#include "platform/linux/linux_output.h"
#include "platform/linux/linux_serial.h"
#include "platform/linux/restore_stack.h"
#include "platform/platform.h"

namespace velk {

class LinuxMachine {
 public:
  LinuxMachine();
  ~LinuxMachine();
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  Platform platform();

 private:
  class ConsoleDisplay;

  RestoreStack restore_;  // first built, last destroyed: whatever is left runs at the very end
  LinuxHost host_;
  LinuxOutput output_;
  std::unique_ptr<Display> display_;
  LinuxKeyboard keyboard_;
  LinuxFileSystem files_;
  LinuxSerialDevices serial_;
};

// The emergency ways out (a fatal signal, std::terminate) run the restore stack too; a
// std::terminate is reported as a failure of its own and exits with status 1.
void InstallEmergencyPaths(RestoreStack& restore);

}  // namespace velk
