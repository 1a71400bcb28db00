// What the microbenchmarks stand the program's parts on: a display and a standard output that
// do nothing, so that only the part measured costs anything, and screens drawn from pages.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/display.h"
#include "platform/output.h"

namespace velk::bench {

class NullDisplay final : public Display {
 public:
  void ClearStartScreen() override {}
  bool EnterMode() override { return true; }
  void Present(const ScreenState&) override {}
  void Beep() override {}
  void WriteText(std::string_view) override {}
  void LeaveMode() override {}
};

class NullOutput final : public StandardOutput {
 public:
  bool IsConsole() const override { return true; }  // so the console draws into its model
  void Write(std::string_view) override {}
  void Flush() override {}
};

// A console in the grid's display mode with the program's colours, as after start-up.
class DrawingConsole {
 public:
  DrawingConsole() : console_(display_, output_) {
    console_.SetScreenMode();
    console_.SetPaletteEntry(0, 0x383F3F);
    console_.SetPaletteEntry(15, 0x002020);
    console_.SetForeground(15);
  }
  Console& console() { return console_; }

  // A page as the main loop draws it: byte by byte, line feeds left out, from row 1, column 1
  // (where the poll leaves the cursor).
  void DrawPage(std::string_view page) {
    console_.PlaceCursor(1, 1);
    for (const char& byte : page) {
      if (byte != '\n') console_.PrintText(std::string_view(&byte, 1));
    }
  }

 private:
  NullDisplay display_;
  NullOutput output_;
  Console console_;
};

}  // namespace velk::bench
