// The display: shows the screen model. It keeps what it last showed and sends only what
// changed; the model is the truth.
#pragma once

#include <string_view>

#include "core/screen_state.h"

namespace velk {

class Display {
 public:
  virtual ~Display() = default;
  // Clears the screen as the program finds it, before the mode switch.
  virtual void ClearStartScreen() = 0;
  // Switches to the 80 x 30 graphics display; false when the machine has no such mode.
  virtual bool EnterMode() = 0;
  // Shows `screen` (cells in their palette colours). Cheap when nothing changed.
  virtual void Present(const ScreenState& screen) = 0;
  // The system beep, in order with what is drawn.
  virtual void Beep() = 0;
  // Text written to the console while the mode is not set (a failure before the switch, or the
  // report repeated after the mode has been left).
  virtual void WriteText(std::string_view bytes) = 0;
  // Back to the mode of the start: attributes reset, cursor shown, the normal screen.
  virtual void LeaveMode() = 0;
};

}  // namespace velk
