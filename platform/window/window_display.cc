#include "platform/window/window_display.h"

#include "platform/terminal/terminal_renderer.h"

namespace velk {
namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

}  // namespace

WindowDisplay::WindowDisplay(WindowHost& host, StandardOutput& output)
    : host_(host), output_(output) {}

WindowDisplay::~WindowDisplay() {
  LeaveMode();
}

void WindowDisplay::ClearStartScreen() {
  if (!output_.IsConsole()) return;
  output_.Write(TerminalRenderer::kClearScreen);
  output_.Flush();
}

bool WindowDisplay::EnterMode() {
  if (window_) return true;
  open_error_.clear();
  window_ = SdlWindow::Open(open_error_);
  if (!window_) return false;
  painter_.Forget();
  pacer_.Forget();
  palette_known_ = false;
  held_back_ = PixelRect{};
  close_requested_ = false;
  // The mode's own first frame: every pixel attribute 0 in the mode's palette.
  Present(ScreenState{});
  return true;
}

void WindowDisplay::LeaveMode() {
  if (!window_) return;
  window_.reset();
  held_back_ = PixelRect{};
  host_.SetEventPump(nullptr, -1, -1);
  wake_fd_ = wake_ms_ = -2;
}

void WindowDisplay::Present(const ScreenState& screen) {
  if (!window_) return;
  PixelRect changed = painter_.Paint(screen, window_->Canvas());
  if (!palette_known_ || screen.Palette != palette_) {
    palette_ = screen.Palette;
    palette_known_ = true;
    window_->SetPalette(ScalePalette(palette_));
    changed = kWholeScreen;  // every pixel may show another colour; no cell is drawn again
  }
  held_back_.Include(changed);
  ShowIfDue();
  UpdateWakeUps();
}

void WindowDisplay::ShowIfDue() {
  if (!window_ || held_back_.Empty()) return;
  const std::uint64_t now = host_.NowNs();
  if (!pacer_.MayShow(now)) return;
  window_->Show(held_back_);
  held_back_ = PixelRect{};
  redraw_ = false;
  pacer_.Shown(now);
}

void WindowDisplay::Beep() {
  const std::uint64_t now = host_.NowNs();
  // The beep comes in order with what was drawn before it: a frame held back goes first.
  if (window_ && !held_back_.Empty()) {
    window_->Show(held_back_);
    held_back_ = PixelRect{};
    pacer_.Shown(now);
  }
  tone_.Beep(now);
  UpdateWakeUps();
}

void WindowDisplay::WriteText(std::string_view bytes) {
  output_.Write(bytes);
  output_.Flush();
}

void WindowDisplay::PumpEvents() {
  if (window_) {
    SDL_PumpEvents();
    SDL_Event event;
    while (window_ && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      Handle(event);
    }
    ShowIfDue();
    if (window_ && redraw_) {
      redraw_ = false;
      window_->Redraw();
    }
  }
  tone_.Idle(host_.NowNs());
  UpdateWakeUps();
}

void WindowDisplay::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      close_requested_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != window_->WindowId()) break;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_requested_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
      window_->RebuildRenderer();
      redraw_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      redraw_ = true;
      break;
    default:
      break;
  }
  if (key_sink_) key_sink_(event);
}

void WindowDisplay::UpdateWakeUps() {
  int fd = -1;
  int ms = kPollIntervalMs;
  if (!window_) {
    if (!tone_.Open()) {
      if (wake_fd_ != -2) host_.SetEventPump(nullptr, -1, -1);
      wake_fd_ = wake_ms_ = -2;
      return;
    }
  } else if (const auto turn = pacer_.NextTurnNs(host_.NowNs()); turn && !held_back_.Empty()) {
    const std::uint64_t now = host_.NowNs();
    ms = static_cast<int>((*turn - now + kNsPerMs - 1) / kNsPerMs);
    if (ms < 1) ms = 1;
  } else if (!tone_.Open() && window_->EventDescriptor() >= 0) {
    fd = window_->EventDescriptor();
    ms = -1;
  }
  if (fd == wake_fd_ && ms == wake_ms_) return;
  wake_fd_ = fd;
  wake_ms_ = ms;
  host_.SetEventPump([this] { PumpEvents(); }, fd, ms);
}

}  // namespace velk
