// TerminalDisplay: the Display on a terminal (standard output when it is the console). The
// grid's mode is the terminal's alternate screen with the cursor hidden and the keys asked for
// in the decoder's forms (keypad transmit, application cursor keys, xterm's Alt sends ESC); the
// normal screen is never written while the program runs, so the shell's output is there again
// afterwards. Each Present sends only what differs from what the terminal shows, in one write,
// and looks only at the rows that differ from the screen it last presented.
// Every write goes out whole (interrupted writes resumed, a full non-blocking descriptor waited
// for); when the terminal has gone (EPIPE, EIO) the display remembers it, writes nothing more,
// and says so through OutputGone, so that the program can end as on Escape.
//
// A terminal smaller than 80 x 30 has no such mode at the start; after a later resize the
// display paints what fits, and all of it once the terminal is large enough again.
//
// The mode is left on LeaveMode or, at the latest, when the display is destroyed. An emergency
// path that cannot call LeaveMode writes kLeaveSequence itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/terminal/terminal_renderer.h"

namespace velk {

class TerminalDisplay final : public Display {
 public:
  // Attributes reset, cursor shown, key modes put back, alternate screen left: safe to write
  // from a signal handler.
  static constexpr std::string_view kLeaveSequence = TerminalRenderer::kLeave;

  // Draws on `fd` (not owned).
  explicit TerminalDisplay(int fd = 1);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void ClearStartScreen() override;
  bool EnterMode() override;
  void Present(const ScreenState& screen) override;
  void Beep() override;
  void WriteText(std::string_view bytes) override;
  void LeaveMode() override;

  // The terminal may have changed size or been drawn on by others (SIGWINCH, SIGCONT): its size
  // is read again and the next Present repaints all that fits.
  void Resized();
  // The terminal has gone away; nothing more is written to it.
  bool OutputGone() const { return output_gone_; }
  bool InMode() const { return in_mode_; }
  // The terminal's size in cells; false when it cannot be learnt.
  bool ReadSize(int& rows, int& columns) const;

 private:
  // The rows of `screen` that differ from the screen last rendered; every row when that is not
  // known or the palette differs.
  RowMask ChangedRows(const ScreenState& screen) const;
  void WriteAll(std::string_view bytes);
  // Waits until the descriptor takes more output; false when it never will.
  bool WaitWritable();

  int fd_;
  bool in_mode_ = false;
  bool output_gone_ = false;
  // Forgets the screen last shown, so that the next Present renders whatever it is given.
  void Invalidate() { shown_valid_ = false; }

  TerminalRenderer renderer_;
  Frame frame_;
  std::string bytes_;
  // The screen as last rendered: only the rows that differ from it are resolved and compared
  // with what the terminal shows, and a Present of the same screen is skipped (the main loop
  // presents before every wait and key read, mostly with nothing new, else mostly with one
  // row new). frame_ keeps every row as last resolved.
  ScreenState shown_screen_;
  bool shown_valid_ = false;
};

}  // namespace velk
