// NullDisplay: the Display when standard output is not the console. Screen text then goes to
// standard output as plain bytes (console/), and the screen model is all there is of the
// screen: the mode is always there, and nothing is drawn, beeped or restored.
#pragma once

#include <string_view>

#include "platform/display.h"

namespace velk {

class NullDisplay final : public Display {
 public:
  void ClearStartScreen() override {}
  bool EnterMode() override { return true; }
  void Present(const ScreenState&) override {}
  void Beep() override {}
  void WriteText(std::string_view) override {}
  void LeaveMode() override {}
};

}  // namespace velk
