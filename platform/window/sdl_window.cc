#include "platform/window/sdl_window.h"

#include <SDL_syswm.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velk {
namespace {

constexpr const char* kTitle = "velk";
constexpr Uint32 kColourFormat = SDL_PIXELFORMAT_ARGB8888;

// SDL's drivers that draw nowhere a person can see. SDL may fall back on them by itself when
// no window system answers; only a user who names one gets it.
bool HeadlessDriverNotAskedFor() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return true;
  const std::string_view name = driver;
  if (name != "offscreen" && name != "dummy") return false;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked == nullptr || std::string_view(asked).find(name) == std::string_view::npos;
}

int ConnectionDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  return -1;
}

std::string Reason(std::string_view what) {
  std::string reason(what);
  const char* sdl = SDL_GetError();
  if (sdl != nullptr && *sdl != '\0') {
    reason += ": ";
    reason += sdl;
  }
  return reason;
}

// Whether a Wayland compositor cannot be reached: no usable runtime folder to find its socket
// in, and no absolute socket path. SDL would still look for one, and libwayland would then print
// "XDG_RUNTIME_DIR is invalid" on standard error, a stray line before the program's report.
bool NoWaylandPossible() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket != nullptr && socket[0] == '/') return false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  return runtime == nullptr || runtime[0] != '/' || ::stat(runtime, &folder) != 0 ||
         !S_ISDIR(folder.st_mode);
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(std::string& error) {
  // The program keeps its own handlers for SIGINT and SIGTERM; a monitor left running may let
  // the screen saver come; nearest scaling keeps the PC's pixels sharp.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Only X then; SDL_VIDEODRIVER, when set, still decides (it outranks a hint of this priority).
  if (NoWaylandPossible()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");

  std::unique_ptr<SdlWindow> window(new SdlWindow);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = Reason("no video");
    return nullptr;
  }
  window->video_ = std::make_unique<VideoSubsystem>();
  if (HeadlessDriverNotAskedFor()) {
    error = "no window system";
    return nullptr;
  }

  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) usable = SDL_Rect{0, 0, mode.w, mode.h};
  }
  window->scale_ = WholeScale(usable.w, usable.h);
  window->window_.reset(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         kScreenWidth * window->scale_,
                                         kScreenHeight * window->scale_, SDL_WINDOW_RESIZABLE));
  if (!window->window_) {
    error = Reason("no window");
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window->window_.get(), kScreenWidth, kScreenHeight);
  window->window_id_ = SDL_GetWindowID(window->window_.get());

  window->attributes_.reset(
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8));
  window->colours_.reset(
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, kColourFormat));
  if (!window->attributes_ || !window->colours_ ||
      window->attributes_->format->palette == nullptr) {
    error = Reason("no surface");
    return nullptr;
  }
  SDL_FillRect(window->attributes_.get(), nullptr, 0);
  if (!window->CreateRenderer(error)) return nullptr;
  window->event_fd_ = ConnectionDescriptor(window->window_.get());
  return window;
}

SdlWindow::~SdlWindow() = default;

bool SdlWindow::CreateRenderer(std::string& error) {
  texture_.reset();
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) {
    error = Reason("no renderer");
    return false;
  }
  SDL_RenderSetLogicalSize(renderer_.get(), kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_.get(), SDL_TRUE);
  texture_.reset(SDL_CreateTexture(renderer_.get(), kColourFormat, SDL_TEXTUREACCESS_STREAMING,
                                   kScreenWidth, kScreenHeight));
  if (!texture_) {
    error = Reason("no texture");
    return false;
  }
  SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  UploadAll();
  return true;
}

AttributeCanvas SdlWindow::Canvas() {
  return AttributeCanvas{static_cast<std::uint8_t*>(attributes_->pixels), attributes_->pitch};
}

void SdlWindow::SetPalette(const RgbPalette& palette) {
  SDL_Color colours[16];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = SDL_Color{palette[i].red, palette[i].green, palette[i].blue, 0xFF};
  }
  SDL_SetPaletteColors(attributes_->format->palette, colours, 0, 16);
  background_ = palette[0];
  palette_changed_ = true;
}

void SdlWindow::Upload(PixelRect rect) {
  if (rect.Empty()) return;
  SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
  SDL_Rect target = area;  // the blit clips its target rectangle in place
  SDL_BlitSurface(attributes_.get(), &area, colours_.get(), &target);
  const auto* first =
      static_cast<const std::uint8_t*>(colours_->pixels) + area.y * colours_->pitch + area.x * 4;
  SDL_UpdateTexture(texture_.get(), &area, first, colours_->pitch);
}

void SdlWindow::UploadAll() {
  palette_changed_ = false;
  Upload(kWholeScreen);
}

void SdlWindow::Show(PixelRect changed) {
  if (palette_changed_) {
    UploadAll();  // the colours change everywhere; the attributes were not drawn again
  } else {
    Upload(changed);
  }
  Redraw();
}

void SdlWindow::Draw() {
  SDL_SetRenderDrawColor(renderer_.get(), background_.red, background_.green, background_.blue,
                         0xFF);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
}

void SdlWindow::Redraw() {
  Draw();
  SDL_RenderPresent(renderer_.get());
}

void SdlWindow::RebuildRenderer() {
  std::string error;
  CreateRenderer(error);  // without a renderer nothing shows, but nothing fails either
}

std::vector<Rgb8> SdlWindow::ReadBackFrame() {
  std::vector<Rgb8> frame(static_cast<std::size_t>(kScreenWidth * kScreenHeight));
  float scale_x = 1;
  float scale_y = 1;
  SDL_RenderGetScale(renderer_.get(), &scale_x, &scale_y);
  const int scale = static_cast<int>(scale_x);
  if (scale < 1) return frame;
  // Without a rectangle the read covers the picture's area of the window, in window pixels.
  const int width = kScreenWidth * scale;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * kScreenHeight * scale));
  Draw();  // what the next present shows, read before it is presented
  const bool read =
      SDL_RenderReadPixels(renderer_.get(), nullptr, kColourFormat, pixels.data(), width * 4) == 0;
  SDL_RenderPresent(renderer_.get());
  if (!read) return frame;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint32_t argb = pixels[static_cast<std::size_t>(y * scale * width + x * scale)];
      frame[static_cast<std::size_t>(y * kScreenWidth + x)] =
          Rgb8{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
               static_cast<std::uint8_t>(argb)};
    }
  }
  return frame;
}

}  // namespace velk
