// Console: the one place where text reaches the screen or the redirected standard output. It
// owns the ScreenState, the model that every rule acts on; the Display only shows it (at
// Present) and sounds the beep.
//
// When standard output is the console, PrintText and PrintLine draw into the model by the fit
// rule and the byte rules (console/screen_rules.h). When it is redirected (asked once, at
// construction) they write plain bytes to it instead (console/redirected_text.h); the mode
// switch, colours, palette, ClearScreen and PlaceCursor still act on the model.
//
// SetScreenMode, SetForeground, SetPaletteEntry and PlaceCursor raise "Illegal function call"
// on a display without the mode or an argument out of range. PrintText, PrintLine, ClearScreen
// and the failure report's WriteStandardOutput never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/redirected_text.h"
#include "core/screen_state.h"
#include "core/text.h"
#include "platform/display.h"
#include "platform/output.h"

namespace velk {

class Console {
 public:
  Console(Display& display, StandardOutput& output);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  const ScreenState& Screen() const { return screen_; }
  ScreenState& Screen() { return screen_; }
  bool Redirected() const { return redirected_; }

  // The start-up screen: the screen as found cleared, the mode switch, the banner in attribute
  // 1, the background and text colours, then attribute 15 for all later text.
  void SetUpScreen();
  // An empty line, "  Set for " ModelText " at " BaudText " on COM" PortText, an empty line.
  void ShowSettings(const Text& ModelText, const Text& BaudText, const Text& PortText);

  // Switches to the 80 x 30 graphics display: blank, DefaultPalette, cursor at 1,1,
  // Foreground 15.
  void SetScreenMode();
  // All 30 rows blank in attribute 0, the cursor to 1,1; Foreground and Palette unchanged.
  void ClearScreen();
  // Attributes 0-15.
  void SetForeground(int attribute);
  // Attributes 0-15 and a ColourValue; -1 leaves the entry as it is. Every cell of the
  // attribute shows the new colour at once, since the display shows cells through the palette.
  void SetPaletteEntry(int attribute, std::int64_t colour_value);
  // Rows 1-30, columns 1-80; ends a pending wrap.
  void PlaceCursor(int row, int column);

  // The fit rule for the text, then each byte through the byte rules.
  void PrintText(std::string_view text);
  // PrintText, then the line end: CR through the byte rules, outside the fit rule.
  void PrintLine(std::string_view text);

  // The failure report's standard output. Redirected, the bytes go out as they are. On the
  // console with the mode set, they are drawn the way a console writes text (CR to column 1 of
  // the row, LF one row down), so CR LF is one line end and an empty row the cursor stands on
  // stays empty. Before the mode is set, or after it has been left, they go to the display's
  // normal screen. Shown at once.
  void WriteStandardOutput(std::string_view bytes);

  bool ModeSet() const { return mode_set_; }
  // Back to the display mode of the start, once, and only if the mode was set.
  void LeaveMode();

  // Shows what was written: made before the program waits or reads a key. The display sends
  // only what changed; a redirected output is flushed.
  void Present();

 private:
  void DrawText(std::string_view text);
  void Beep();

  Display& display_;
  StandardOutput& output_;
  const bool redirected_;
  bool mode_set_ = false;
  ScreenState screen_;
  RedirectedText redirected_text_;
  std::string pending_output_;  // reused for every redirected write
};

}  // namespace velk
