// The simulated display: the model is all there is. It keeps the last screen shown and counts
// what the program did to it, for tests to inspect.
#pragma once

#include <string>
#include <string_view>

#include "platform/display.h"

namespace velk::sim {

class SimDisplay final : public Display {
 public:
  // Scripting: a machine without the graphics mode.
  void SetHasMode(bool has_mode) { has_mode_ = has_mode; }

  void ClearStartScreen() override { ++start_screen_clears_; }
  bool EnterMode() override {
    if (!has_mode_) return false;
    in_mode_ = true;
    return true;
  }
  void Present(const ScreenState& screen) override {
    shown_ = screen;
    ++presents_;
  }
  void Beep() override { ++beeps_; }
  void WriteText(std::string_view bytes) override { text_.append(bytes); }
  void LeaveMode() override {
    in_mode_ = false;
    ++leaves_;
  }

  const ScreenState& Shown() const { return shown_; }
  bool InMode() const { return in_mode_; }
  int Presents() const { return presents_; }
  int Beeps() const { return beeps_; }
  int Leaves() const { return leaves_; }
  int StartScreenClears() const { return start_screen_clears_; }
  const std::string& Text() const { return text_; }

 private:
  bool has_mode_ = true;
  bool in_mode_ = false;
  ScreenState shown_{};
  int presents_ = 0;
  int beeps_ = 0;
  int leaves_ = 0;
  int start_screen_clears_ = 0;
  std::string text_;
};

}  // namespace velk::sim
