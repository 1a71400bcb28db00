// The window front end of the Linux machine, for velk-vga: the display is the window; the keys
// are the window's while standard input is a terminal or /dev/null (a desktop launcher's, or
// nohup's: no input at all), and the bytes of standard input, as velk reads them, when it is
// redirected from a file or a pipe. Closing the window is the console going away: the machine
// then asks the program to end, as on Escape (or as a signal would: the same end request).
#pragma once

#include <memory>

#include "platform/linux/linux_machine.h"

namespace velk {

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(LinuxHost& host, LinuxOutput& output,
                                             RestoreStack& restore);

}  // namespace velk
