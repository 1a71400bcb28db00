// The platform seam: everything the program takes from the machine, handed to it as one bundle
// of references. Linux (platform/linux), the window (platform/window) and the simulated machine
// of the tests (platform/sim) each provide one.
#pragma once

#include "platform/display.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/serial_device.h"

namespace velk {

struct Platform {
  FileSystem& files;
  StandardOutput& output;
  Display& display;
  Keyboard& keyboard;
  SerialDevices& serial;
  Host& host;
};

}  // namespace velk
