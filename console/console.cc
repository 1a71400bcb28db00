#include "console/console.h"

#include "console/palette.h"
#include "console/screen_rules.h"
#include "failure/failure.h"

namespace velk {
namespace {

constexpr int kAttributeCount = 16;
constexpr std::uint8_t kLineEnd = '\r';  // PrintLine's line end, outside the fit rule

constexpr bool IsAttribute(int attribute) {
  return attribute >= 0 && attribute < kAttributeCount;
}

}  // namespace

Console::Console(Display& display, StandardOutput& output)
    : display_(display), output_(output), redirected_(!output.IsConsole()) {}

void Console::SetScreenMode() {
  if (!display_.EnterMode()) Raise(kIllegalFunctionCall, location::kSetScreenMode);
  mode_set_ = true;
  ClearCells(screen_);
  screen_.Palette = DefaultPalette;
  screen_.Foreground = 15;
}

void Console::ClearScreen() {
  ClearCells(screen_);
}

void Console::SetForeground(int attribute) {
  if (!IsAttribute(attribute)) Raise(kIllegalFunctionCall, location::kSetForeground);
  screen_.Foreground = attribute;
}

void Console::SetPaletteEntry(int attribute, std::int64_t colour_value) {
  if (colour_value == kUnchangedColour) return;
  if (!IsAttribute(attribute) || !IsColourValue(colour_value)) {
    Raise(kIllegalFunctionCall, location::kSetPaletteEntry);
  }
  screen_.Palette[static_cast<std::size_t>(attribute)] = ColourOf(colour_value);
}

void Console::PlaceCursor(int row, int column) {
  if (row < 1 || row > ScreenState::kRows || column < 1 || column > ScreenState::kColumns) {
    Raise(kIllegalFunctionCall, location::kPlaceCursor);
  }
  screen_.CursorRow = row;
  screen_.CursorColumn = column;
}

void Console::PrintText(std::string_view text) {
  if (redirected_) {
    pending_output_.clear();
    redirected_text_.AppendText(text, pending_output_);
    if (!pending_output_.empty()) output_.Write(pending_output_);
    return;
  }
  DrawText(text);
}

void Console::PrintLine(std::string_view text) {
  if (redirected_) {
    pending_output_.clear();
    redirected_text_.AppendText(text, pending_output_);
    redirected_text_.AppendLineEnd(pending_output_);
    output_.Write(pending_output_);
    return;
  }
  DrawText(text);
  (void)ApplyByte(screen_, kLineEnd);  // never a beep
}

void Console::DrawText(std::string_view text) {
  if (FitNeedsNewLine(screen_.CursorColumn, text.size())) NewLine(screen_);
  for (const char byte : text) {
    if (ApplyByte(screen_, static_cast<std::uint8_t>(byte)) == ByteEffect::kBeep) Beep();
  }
}

void Console::WriteStandardOutput(std::string_view bytes) {
  if (redirected_) {
    output_.Write(bytes);
    output_.Flush();
    return;
  }
  if (!mode_set_) {
    display_.WriteText(bytes);
    return;
  }
  for (const char byte : bytes) {
    if (WriteConsoleByte(screen_, static_cast<std::uint8_t>(byte)) == ByteEffect::kBeep) Beep();
  }
  display_.Present(screen_);
}

void Console::LeaveMode() {
  if (!mode_set_) return;
  mode_set_ = false;
  display_.LeaveMode();
}

// With a redirected output the display still shows the model (the window does; on a terminal
// there is no display then).
void Console::Present() {
  if (redirected_) output_.Flush();
  if (mode_set_) display_.Present(screen_);
}

// The beep comes in order with what was drawn before it, so the display is brought up to date
// first.
void Console::Beep() {
  if (mode_set_) display_.Present(screen_);
  display_.Beep();
}

}  // namespace velk
