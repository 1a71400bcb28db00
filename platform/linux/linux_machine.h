// The Linux machine: every platform service of the program on Linux, built in the order in
// which they are taken and given back in the reverse order through one restore stack.
//
// The host, standard output, the files and the serial ports are the same for every program;
// the front end (the display and the keyboard) is what differs. The terminal front end draws
// in the terminal when standard output is one (otherwise there is no display beyond the screen
// model and screen text goes to standard output as plain bytes) and takes its keys from the
// terminal, or the bytes of a redirected standard input. velk-vga's front end is the window
// (platform/window).
#pragma once

#include <memory>
#include <string>

#include "core/text.h"
#include "platform/linux/failure_hint.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/linux_keyboard.h"
#include "platform/linux/linux_output.h"
#include "platform/linux/linux_serial.h"
#include "platform/linux/restore_stack.h"
#include "platform/platform.h"

namespace velk {

// Where the screen is shown and the keys come from.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual Display& display() = 0;
  virtual Keyboard& keyboard() = 0;
  // The console has gone away (the terminal hung up, the window was closed): the program ends
  // as on Escape.
  virtual bool ConsoleGone() const = 0;
  // The front end's part of a failure hint (the terminal too small), or "".
  virtual std::string FailureHintLine() const { return {}; }
};

// Builds a front end on the machine's host, standard output and restore stack, which outlive
// it. Anything it takes from the system it gives back through the restore stack as well.
using FrontEndFactory = std::unique_ptr<FrontEnd> (*)(LinuxHost& host, LinuxOutput& output,
                                                      RestoreStack& restore);

// velk's own: the terminal.
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(LinuxHost& host, LinuxOutput& output,
                                               RestoreStack& restore);

class LinuxMachine {
 public:
  // `terminate_report` is written on the normal screen when std::terminate ends the program:
  // what the report says is the program's business, so main hands it over, built in advance.
  explicit LinuxMachine(Text terminate_report,
                        FrontEndFactory make_front_end = MakeTerminalFrontEnd);
  ~LinuxMachine();
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  Platform platform();

 private:
  // Before anything is opened: a standard stream the program was started without (velk <&-)
  // is opened on /dev/null, so that no descriptor of the machine's own (the signal pipe, the
  // settings file, the line) takes its number and is read as the keyboard or written as the
  // screen. A closed standard input thus reads as an input at its end.
  struct StandardStreams {
    StandardStreams();
  };
  StandardStreams standard_streams_;
  RestoreStack restore_;  // first built, last destroyed: whatever is left runs at the very end
  // Written to standard error at the very end, after everything has been given back.
  FailureHint hint_;
  LinuxHost host_;
  LinuxOutput output_;
  std::unique_ptr<FrontEnd> front_end_;
  LinuxFileSystem files_;
  LinuxSerialDevices serial_;
};

// The emergency ways out (a fatal signal, std::terminate) run the restore stack too; a
// std::terminate then writes `terminate_report` and exits with status 1.
void InstallEmergencyPaths(RestoreStack& restore, Text terminate_report);

}  // namespace velk
