// The simulated machine: every platform service in memory, on one virtual clock, so that a test
// can run the whole program deterministically (start-up, main-loop passes, the ending) and then
// look at the bytes on the line, the screen and the exit status.
//
// By default the machine has COM1, both standard streams are the console, and VELK.SET is
// absent; a test puts what it needs. The program is asked to end (as by a signal) when the
// script runs out, so every run ends.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_display.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_output.h"
#include "platform/sim/sim_serial.h"

namespace velk::sim {

class SimMachine {
 public:
  SimMachine() {
    serial.Port(1).SetCondition(DeviceCondition::kTaken);
    host.AddEventSource(SimHost::Source::kReceive, [this] { return serial.NextEventNs(); });
  }
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // VELK.SET with these items, one per line, each line ended by CR LF.
  void PutSettings(std::string_view port, std::string_view baud, std::string_view seconds,
                   std::string_view spare, std::string_view model) {
    std::string text;
    for (std::string_view item : {port, baud, seconds, spare, model}) {
      text.append(item);
      text.append("\r\n");
    }
    files.PutFile("VELK.SET", text);
  }

  Platform platform() { return Platform{files, output, display, keyboard, serial, host}; }
  SimSerialLine& Line() { return serial.Port(1); }

  SimClock clock;
  SimHost host{clock};
  SimFileSystem files;
  SimSerialDevices serial{clock};
  SimKeyboard keyboard{clock, host};
  SimDisplay display;
  SimOutput output;
};

}  // namespace velk::sim
