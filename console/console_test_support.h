// Test doubles for the console's two platform seams: a display that records what it is asked
// to do, and a standard output that keeps what was written. Only the console's tests use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/screen_state.h"
#include "platform/display.h"
#include "platform/output.h"

namespace velk::console_test {

class RecordingDisplay : public Display {
 public:
  void ClearStartScreen() override { events.push_back("ClearStartScreen"); }
  bool EnterMode() override {
    events.push_back("EnterMode");
    return has_mode;
  }
  void Present(const ScreenState& screen) override {
    events.push_back("Present");
    shown = screen;
  }
  void Beep() override { events.push_back("Beep"); }
  void WriteText(std::string_view bytes) override {
    events.push_back("WriteText");
    normal_screen_text.append(bytes);
  }
  void LeaveMode() override { events.push_back("LeaveMode"); }

  bool has_mode = true;
  std::vector<std::string> events;
  ScreenState shown;
  std::string normal_screen_text;
};

class RecordingOutput : public StandardOutput {
 public:
  explicit RecordingOutput(bool console) : console_(console) {}
  bool IsConsole() const override { return console_; }
  void Write(std::string_view bytes) override { written.append(bytes); }
  void Flush() override { ++flushes; }

  std::string written;
  int flushes = 0;

 private:
  bool console_;
};

// The 80 characters of a row.
inline std::string RowText(const ScreenState& screen, int row) {
  std::string text;
  for (int column = 1; column <= ScreenState::kColumns; ++column) {
    text.push_back(static_cast<char>(screen.At(row, column).character));
  }
  return text;
}

// A row's characters without the blanks at its end.
inline std::string RowTrimmed(const ScreenState& screen, int row) {
  std::string text = RowText(screen, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace velk::console_test
