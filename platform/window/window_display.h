// WindowDisplay: the Display in a 640 x 480 window (velk-vga). The mode switch opens the window
// (false when there is no window system or video device, so the program fails with "Illegal
// function call"); Present draws the cells that changed into the window's palettised surface,
// gives the palette to the surface when it has changed (which recolours everything without
// drawing a cell), and shows the frame, paced by FramePacer; the beep is a Tone; leaving the
// mode closes the window.
//
// The window's event queue is taken in by PumpEvents, which the host runs after every wake-up
// of its waits (and the keyboard when it looks for a key): key events go to the key sink, the
// window is drawn again when it is uncovered or resized, a frame held back by the pacer is shown
// when its turn comes, and closing the window (the close button, the window manager, SDL_QUIT)
// is remembered as CloseRequested, which the machine reports as its console gone: the program
// then ends as on Escape. While the window is open the waits wake on the window system's
// connection when SDL tells it, which keeps the program idle when nothing happens; otherwise,
// and while a frame or a tone waits for its time, they wake every few milliseconds.
//
// Standard output stays what it is: text written outside the mode (a report before the window
// opens or after it has closed) goes there, and the start-up screen that is cleared is the
// terminal's, when standard output is one.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/output.h"
#include "platform/window/frame_pacer.h"
#include "platform/window/pixels/screen_pixels.h"
#include "platform/window/sdl_window.h"
#include "platform/window/tone.h"
#include "platform/window/window_host.h"

namespace velk {

class WindowDisplay final : public Display {
 public:
  // How often the waits wake to look at the window's queue when SDL gives no descriptor, and
  // while a tone plays.
  static constexpr int kPollIntervalMs = 15;

  WindowDisplay(WindowHost& host, StandardOutput& output);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void ClearStartScreen() override;
  bool EnterMode() override;
  void Present(const ScreenState& screen) override;
  void Beep() override;
  void WriteText(std::string_view bytes) override;
  void LeaveMode() override;

  // Where key events go (the window keyboard); null to drop them.
  void SetKeySink(std::function<void(const SDL_Event&)> sink) { key_sink_ = std::move(sink); }
  void PumpEvents();
  bool IsOpen() const { return window_ != nullptr; }
  bool CloseRequested() const { return close_requested_; }
  // Why the mode could not be entered, for the curious; empty otherwise.
  const std::string& OpenError() const { return open_error_; }

  // For tests.
  SdlWindow* Window() { return window_.get(); }
  bool FrameHeldBack() const { return !held_back_.Empty(); }

 private:
  void Handle(const SDL_Event& event);
  // Shows what is held back, if anything is and its turn has come.
  void ShowIfDue();
  // Tells the host how its waits are to wake for the window.
  void UpdateWakeUps();

  // SDL as a whole, given back when everything else of it has gone.
  struct SdlLibrary {
    ~SdlLibrary() { SDL_Quit(); }
  };

  SdlLibrary sdl_;
  WindowHost& host_;
  StandardOutput& output_;
  std::unique_ptr<SdlWindow> window_;
  std::string open_error_;
  CellPainter painter_;
  FramePacer pacer_;
  Tone tone_;
  PixelRect held_back_;  // drawn into the surface, not yet shown
  bool palette_known_ = false;
  PaletteTable palette_{};
  bool redraw_ = false;
  bool close_requested_ = false;
  std::function<void(const SDL_Event&)> key_sink_;
  int wake_fd_ = -2;  // what the host was last told: -2 nothing yet
  int wake_ms_ = -2;
};

}  // namespace velk
