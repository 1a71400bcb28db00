// The window on SDL's headless driver: the start-up colours and glyphs as the renderer draws
// them, palette changes without redrawing, the pacing of frames on a test clock, closing, and
// keys through the window's own event queue.
#include "platform/window/window_display.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/read_key.h"
#include "platform/window/font/pc_font.h"
#include "platform/window/window_keyboard.h"
#include "platform/window/window_test_support.h"

namespace velk {
namespace {

using window_test::kMs;
using window_test::TestHost;
using window_test::TestOutput;

constexpr Rgb8 kPale{255, 255, 227};  // attribute 0 after start-up
constexpr Rgb8 kBlue{0, 0, 170};      // attribute 1, the banner
constexpr Rgb8 kOlive{130, 130, 0};   // attribute 15 after start-up

class WindowDisplayTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.EnterMode()) << display.OpenError(); }

  // Presents after the pacer's interval, so that the frame shows at once.
  void Show() {
    host.now_ns += FramePacer::kMinIntervalNs;
    console.Present();
  }
  std::vector<Rgb8> Frame() { return display.Window()->ReadBackFrame(); }
  static Rgb8 At(const std::vector<Rgb8>& frame, int x, int y) { return frame[y * 640 + x]; }

  // Every pixel of the cell at row, column: the glyph of `code` in `ink` on `paper`.
  static void ExpectCell(const std::vector<Rgb8>& frame, int row, int column, int code, Rgb8 ink,
                         Rgb8 paper) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const Rgb8 expected = GlyphPixel(kPcFont[code], x, y) ? ink : paper;
        const Rgb8 shown = At(frame, (column - 1) * 8 + x, (row - 1) * 16 + y);
        ASSERT_EQ(shown, expected)
            << "cell " << row << "," << column << " pixel " << x << "," << y << " shows "
            << int(shown.red) << "," << int(shown.green) << "," << int(shown.blue);
      }
    }
  }

  TestHost host;
  TestOutput output;
  WindowDisplay display{host, output};
  Console console{display, output};
};

TEST_F(WindowDisplayTest, TheBannerIsBlueOnPaleAndTextOliveAfterStartUp) {
  console.SetUpScreen();
  Show();
  const std::vector<Rgb8> frame = Frame();
  ExpectCell(frame, 2, 1, 'S', kBlue, kPale);  // "Simple QEM VELK Status monitor ..."
  ExpectCell(frame, 2, 2, 'i', kBlue, kPale);
  ExpectCell(frame, 30, 80, ' ', kPale, kPale);
  EXPECT_EQ(display.Window()->Canvas().At(0 * 8 + 1, 16 + 4), 1);  // a pixel of the S

  console.PlaceCursor(1, 1);
  console.PrintText("+0.00E+000");
  Show();
  const std::vector<Rgb8> page = Frame();
  ExpectCell(page, 1, 1, '+', kOlive, kPale);
  ExpectCell(page, 1, 2, '0', kOlive, kPale);
  ExpectCell(page, 2, 1, 'S', kBlue, kPale);  // the banner row below is left as it was
}

TEST_F(WindowDisplayTest, GlyphsAreTheFontsBitmaps) {
  console.SetScreenMode();
  console.PrintText(std::string("\x01\xdb\x00", 3));
  Show();
  const std::vector<Rgb8> frame = Frame();
  const Rgb8 white{255, 255, 255};
  ExpectCell(frame, 1, 1, 1, white, Rgb8{});
  ExpectCell(frame, 1, 2, 219, white, Rgb8{});
  ExpectCell(frame, 1, 3, 0, white, Rgb8{});
}

TEST_F(WindowDisplayTest, APaletteChangeRecoloursWhatIsDrawnWithoutDrawingIt) {
  console.SetScreenMode();
  console.PrintText("A");
  Show();
  // A pixel no cell of the model has: a redraw of the cells would wipe it out.
  display.Window()->Canvas().pixels[200 * 640 + 300] = 15;
  console.SetPaletteEntry(15, 0x3F0000);  // blue 63
  console.SetPaletteEntry(0, 0x00003F);   // red 63
  Show();
  const std::vector<Rgb8> frame = Frame();
  ExpectCell(frame, 1, 1, 'A', Rgb8{0, 0, 255}, Rgb8{255, 0, 0});
  EXPECT_EQ(At(frame, 300, 200), (Rgb8{0, 0, 255}));
}

TEST_F(WindowDisplayTest, FramesFollowEachOtherNoCloserThanTheInterval) {
  console.SetScreenMode();
  console.PlaceCursor(2, 1);
  console.PrintText("-");
  Show();
  ASSERT_GE(FramePacer::kMinIntervalNs, 5 * kMs);
  EXPECT_FALSE(display.FrameHeldBack());
  EXPECT_EQ(host.max_sleep_ms, WindowDisplay::kPollIntervalMs);  // offscreen: no descriptor

  console.PlaceCursor(1, 1);
  console.PrintText("X");
  host.now_ns += 3 * kMs;
  console.Present();  // 3 ms after the last frame: held back
  EXPECT_TRUE(display.FrameHeldBack());
  EXPECT_EQ(At(Frame(), 2, 4), Rgb8{});
  constexpr int kInterval = static_cast<int>(FramePacer::kMinIntervalNs / kMs);
  EXPECT_EQ(host.max_sleep_ms, kInterval - 3);  // the waits wake when its turn comes

  host.now_ns += static_cast<std::uint64_t>(kInterval - 4) * kMs;
  host.pump();  // not yet
  EXPECT_TRUE(display.FrameHeldBack());
  host.now_ns += 1 * kMs;
  host.pump();  // its turn: shown from the wait, without another Present
  EXPECT_FALSE(display.FrameHeldBack());
  ExpectCell(Frame(), 1, 1, 'X', Rgb8{255, 255, 255}, Rgb8{});
  EXPECT_EQ(host.max_sleep_ms, WindowDisplay::kPollIntervalMs);
}

TEST_F(WindowDisplayTest, ABeepComesAfterWhatWasDrawnBeforeIt) {
  console.SetScreenMode();
  console.PlaceCursor(2, 1);
  console.PrintText("-");
  Show();
  console.PlaceCursor(1, 1);
  console.PrintText("X");
  host.now_ns += 1 * kMs;
  console.Present();
  ASSERT_TRUE(display.FrameHeldBack());
  console.PrintText("\a");
  EXPECT_FALSE(display.FrameHeldBack());
  ExpectCell(Frame(), 1, 1, 'X', Rgb8{255, 255, 255}, Rgb8{});
}

TEST_F(WindowDisplayTest, ClosingTheWindowIsRemembered) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = display.Window()->WindowId() + 1;  // another window's: ignored
  SDL_PushEvent(&close);
  display.PumpEvents();
  EXPECT_FALSE(display.CloseRequested());

  close.window.windowID = display.Window()->WindowId();
  SDL_PushEvent(&close);
  display.PumpEvents();
  EXPECT_TRUE(display.CloseRequested());
}

TEST_F(WindowDisplayTest, SdlQuitIsAClose) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  display.PumpEvents();
  EXPECT_TRUE(display.CloseRequested());
}

TEST_F(WindowDisplayTest, KeysComeThroughTheWindowsQueue) {
  int terminal_waits = 0;
  WindowKeyboard keyboard(display, host, [&] { return ++terminal_waits > 0; });
  EXPECT_TRUE(keyboard.Enhanced());
  for (SDL_Scancode scancode : {SDL_SCANCODE_UP, SDL_SCANCODE_F1}) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = scancode;
    SDL_PushEvent(&key);
    key.type = SDL_KEYUP;
    SDL_PushEvent(&key);
  }
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.text[0] = 'a';
  SDL_PushEvent(&text);
  EXPECT_EQ(ReadKey(keyboard), std::string("\0\x48", 2));
  EXPECT_EQ(ReadKey(keyboard), std::string("\0\x3b", 2));
  EXPECT_EQ(ReadKey(keyboard), "a");
  EXPECT_EQ(ReadKey(keyboard), "");

  // The prompt's wait: a key typed in the window answers it; with no window, the terminal does.
  SDL_PushEvent(&text);
  EXPECT_TRUE(keyboard.WaitForKeystroke());
  EXPECT_FALSE(host.end_requested);
  EXPECT_EQ(terminal_waits, 0);
  display.LeaveMode();
  EXPECT_TRUE(keyboard.WaitForKeystroke());
  EXPECT_EQ(terminal_waits, 1);
}

TEST_F(WindowDisplayTest, TheFailurePromptWaitsInTheWindowUntilAKeyOrAnEndRequest) {
  WindowKeyboard keyboard(display, host, nullptr);
  host.end_requested = true;
  EXPECT_FALSE(keyboard.WaitForKeystroke());
  host.end_requested = false;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.text[0] = 'k';
  SDL_PushEvent(&text);
  EXPECT_TRUE(keyboard.WaitForKeystroke());
  EXPECT_FALSE(host.end_requested);
}

TEST(WindowDisplay, NoVideoDeviceIsNoMode) {
  TestHost host;
  TestOutput output;
  WindowDisplay display(host, output);
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
  EXPECT_FALSE(display.EnterMode());
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  EXPECT_FALSE(display.IsOpen());
  EXPECT_FALSE(display.OpenError().empty());
  // Outside the mode, text goes to standard output, and the start screen cleared is the
  // terminal's.
  display.WriteText("report\r\n");
  display.ClearStartScreen();
  EXPECT_EQ(output.written, "report\r\n\x1b[H\x1b[2J");

  TestOutput file(false);
  WindowDisplay to_file(host, file);
  to_file.ClearStartScreen();
  EXPECT_EQ(file.written, "");
}

}  // namespace
}  // namespace velk
