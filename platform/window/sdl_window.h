// SdlWindow: the 640 x 480 screen in a window, on SDL2. The attribute of every pixel lives in
// an 8-bit palettised surface: cells are drawn into it (Canvas), SetPalette recolours it with
// SDL_SetPaletteColors, which redraws no cell, and Show passes what changed through the palette
// to the renderer's texture and presents the frame: the 640 x 480 picture scaled by a whole
// factor with sharp (nearest) pixels, centred, and whatever the window has around it (after a
// resize) in the colour of attribute 0.
//
// Open initialises SDL's video subsystem and opens the window at the largest whole scale that
// fits the desktop's usable area, 1x at least. It fails, with SDL's reason, when there is no
// window system or video device; SDL's headless drivers (offscreen, dummy) count as none unless
// SDL was asked for them by name (SDL_VIDEODRIVER), as the tests do. The destructor closes the
// window and quits the video subsystem.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/pixels/screen_pixels.h"

namespace velk {

// The largest whole factor by which the 640 x 480 picture fits a desktop area of this size,
// with room left for the window's title bar; 1 when even that does not fit.
constexpr int WholeScale(int usable_width, int usable_height) {
  constexpr int kTitleBarAllowance = 48;
  const int by_width = usable_width / kScreenWidth;
  const int by_height = (usable_height - kTitleBarAllowance) / kScreenHeight;
  const int scale = by_width < by_height ? by_width : by_height;
  return scale < 1 ? 1 : scale;
}
static_assert(WholeScale(1920, 1040) == 2 && WholeScale(1366, 728) == 1 &&
              WholeScale(3840, 2100) == 4 && WholeScale(2560, 1400) == 2 &&
              WholeScale(800, 600) == 1 && WholeScale(0, 0) == 1);

class SdlWindow {
 public:
  static std::unique_ptr<SdlWindow> Open(std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  AttributeCanvas Canvas();
  void SetPalette(const RgbPalette& palette);
  // Brings `changed` (and everything, after a palette change) to the texture and presents.
  void Show(PixelRect changed);
  // Presents the frame again, as it was (the window was uncovered or resized).
  void Redraw();
  // The renderer lost its textures (a graphics device reset): builds them again, whole.
  void RebuildRenderer();

  std::uint32_t WindowId() const { return window_id_; }
  int Scale() const { return scale_; }
  // The window system's connection, for a wait to wake on; -1 when SDL does not tell it.
  int EventDescriptor() const { return event_fd_; }

  // For tests: the frame as the renderer draws it, 640 x 480 colours read back at the scale.
  std::vector<Rgb8> ReadBackFrame();

 private:
  struct Deleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
  };
  // SDL's video subsystem, quit last.
  struct VideoSubsystem {
    ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  };

  SdlWindow() = default;
  bool CreateRenderer(std::string& error);
  // The whole picture through the palette into the texture.
  void UploadAll();
  void Upload(PixelRect rect);
  void Draw();

  std::unique_ptr<VideoSubsystem> video_;
  std::unique_ptr<SDL_Window, Deleter> window_;
  std::unique_ptr<SDL_Surface, Deleter> attributes_;  // 8 bits a pixel, palettised
  std::unique_ptr<SDL_Surface, Deleter> colours_;     // the same through the palette, 32 bits
  std::unique_ptr<SDL_Renderer, Deleter> renderer_;
  std::unique_ptr<SDL_Texture, Deleter> texture_;
  std::uint32_t window_id_ = 0;
  int scale_ = 1;
  int event_fd_ = -1;
  Rgb8 background_{};
  bool palette_changed_ = true;
};

}  // namespace velk
