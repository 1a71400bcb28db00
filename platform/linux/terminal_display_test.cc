// TerminalDisplay on a pseudo-terminal: the size check of the mode, the bytes that reach the
// terminal (exactly what the renderer makes, in order, nothing lost when the descriptor is
// non-blocking and full), resizes, and a terminal that goes away.
#include "platform/linux/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velk {
namespace {

// `first` followed by `then`. Not "x" + string: g++ 12 at -O3 takes a one-character literal plus
// a temporary string for an overlapping copy (-Wrestrict) and fails the Release build.
std::string Then(std::string_view first, std::string_view then) {
  std::string bytes(first);
  bytes += then;
  return bytes;
}

class Pty {
 public:
  Pty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);  // byte for byte, as the program's own raw mode leaves it
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  int Slave() const { return slave_; }
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Everything the display has written so far.
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    return bytes;
  }
  // Reads until `bytes` ends with `end`, waiting as long as needed.
  void ReadUntil(std::string& bytes, std::string_view end) {
    while (!std::string_view(bytes).ends_with(end)) {
      pollfd entry{master_, POLLIN, 0};
      poll(&entry, 1, 15000);
      const std::string more = Take();
      if (more.empty()) return;
      bytes += more;
    }
  }
  void HangUp() {
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

ScreenState Page(char fill) {
  ScreenState screen;
  screen.Palette[0] = Colour{63, 63, 56};
  screen.Palette[15] = Colour{32, 32, 0};
  for (int row = 1; row <= 29; ++row) {
    for (int column = 1; column <= 80; column += 3)
      screen.At(row, column) = Cell{uint8_t(fill), 15};
  }
  return screen;
}

// The bytes that a renderer following the same steps makes.
struct Reference {
  TerminalRenderer renderer;
  Frame frame;
  std::string Paint(const ScreenState& screen) {
    ResolveFrame(screen, frame);
    std::string bytes;
    renderer.Render(frame, bytes);
    return bytes;
  }
};

TEST(TerminalDisplay, ModeNeedsEightyByThirty) {
  struct Case {
    int rows;
    int columns;
    bool enters;
  };
  for (const Case size : {Case{30, 80, true}, Case{50, 132, true}, Case{29, 80, false},
                          Case{30, 79, false}, Case{24, 80, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    Pty pty(size.rows, size.columns);
    TerminalDisplay display(pty.Slave());
    EXPECT_EQ(display.EnterMode(), size.enters);
    EXPECT_EQ(pty.Take(), size.enters ? TerminalRenderer::kSelectGrid : "");
  }
}

TEST(TerminalDisplay, WritesTheRendererBytesAndLeavesOnce) {
  Pty pty(30, 80);
  Reference reference;
  {
    TerminalDisplay display(pty.Slave());
    display.ClearStartScreen();
    EXPECT_EQ(pty.Take(), "");  // the shell's screen is left as it is
    ASSERT_TRUE(display.EnterMode());
    display.Present(Page('a'));
    EXPECT_EQ(pty.Take(), std::string(TerminalRenderer::kSelectGrid) + reference.Paint(Page('a')));
    display.Present(Page('a'));
    EXPECT_EQ(pty.Take(), "");
    display.Beep();
    display.Present(Page('b'));
    EXPECT_EQ(pty.Take(), Then("\a", reference.Paint(Page('b'))));
    display.LeaveMode();
    display.LeaveMode();
    display.Present(Page('c'));  // the grid is gone: nothing more is drawn
    EXPECT_EQ(pty.Take(), TerminalRenderer::kLeave);
    display.WriteText("report\r\n");
    EXPECT_EQ(pty.Take(), "report\r\n");
  }
  EXPECT_EQ(pty.Take(), "");  // already left: the destructor adds nothing
}

// The display looks only at the rows that differ from the screen it presented last: what it
// sends must still be what a render of the whole frame sends, for changes in any row, in the
// last cell, and in the palette (which changes every row's colours).
TEST(TerminalDisplay, OnlyChangedRowsAreLookedAtYetNothingIsMissed) {
  Pty pty(30, 80);
  Reference reference;
  TerminalDisplay display(pty.Slave());
  ASSERT_TRUE(display.EnterMode());
  pty.Take();
  ScreenState screen = Page('a');
  std::vector<ScreenState> screens{screen};
  screen.At(1, 2) = Cell{'x', 15};
  screens.push_back(screen);
  screen.At(17, 40) = Cell{'y', 3};
  screen.At(30, 80) = Cell{'z', 15};
  screens.push_back(screen);
  screen.Palette[15] = Colour{0, 63, 0};
  screens.push_back(screen);
  screen.Palette[0] = Colour{0, 0, 21};
  screen.At(29, 1) = kBlankCell;
  screens.push_back(screen);
  screens.push_back(Page('b'));
  for (std::size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE("screen " + std::to_string(i));
    display.Present(screens[i]);
    const std::string wanted = reference.Paint(screens[i]);
    EXPECT_FALSE(wanted.empty());
    EXPECT_EQ(pty.Take(), wanted);
  }
}

TEST(TerminalDisplay, DestructionLeavesTheMode) {
  Pty pty(30, 80);
  {
    TerminalDisplay display(pty.Slave());
    ASSERT_TRUE(display.EnterMode());
    pty.Take();
  }
  EXPECT_EQ(pty.Take(), TerminalRenderer::kLeave);
}

TEST(TerminalDisplay, ResizeRepaintsWhatFits) {
  Pty pty(30, 80);
  Reference reference;
  TerminalDisplay display(pty.Slave());
  ASSERT_TRUE(display.EnterMode());
  display.Present(Page('a'));
  reference.Paint(Page('a'));
  pty.Take();

  pty.Resize(24, 60);
  display.Resized();
  reference.renderer.SetTerminalSize(24, 60);
  display.Present(Page('a'));
  EXPECT_EQ(pty.Take(), reference.Paint(Page('a')));

  pty.Resize(30, 80);
  display.Resized();
  reference.renderer.SetTerminalSize(30, 80);
  display.Present(Page('a'));
  EXPECT_EQ(pty.Take(), reference.Paint(Page('a')));

  // A continued program repaints all of it, though the size stayed.
  display.Resized();
  reference.renderer.Forget();
  display.Present(Page('a'));
  EXPECT_EQ(pty.Take(), reference.Paint(Page('a')));

  // So does text written while in the mode.
  display.WriteText("x");
  reference.renderer.Forget();
  display.Present(Page('a'));
  EXPECT_EQ(pty.Take(), Then("x", reference.Paint(Page('a'))));
}

// Standard output shares its open file with a non-blocking standard input: writes meet a full
// terminal and must wait, losing nothing.
TEST(TerminalDisplay, NonBlockingFullTerminalLosesNothing) {
  Pty pty(30, 80);
  fcntl(pty.Slave(), F_SETFL, fcntl(pty.Slave(), F_GETFL) | O_NONBLOCK);
  std::string filler(4096, 'f');
  std::string expected;
  ssize_t count;
  while ((count = write(pty.Slave(), filler.data(), filler.size())) > 0) {
    expected.append(filler, 0, static_cast<std::size_t>(count));
  }
  ASSERT_EQ(errno, EAGAIN);

  Reference reference;
  expected += TerminalRenderer::kSelectGrid;
  for (const char fill : {'a', 'b', 'c', 'd'}) expected += reference.Paint(Page(fill));
  expected += TerminalRenderer::kLeave;

  std::string received;
  std::thread reader([&] { pty.ReadUntil(received, TerminalRenderer::kLeave); });
  {
    TerminalDisplay display(pty.Slave());
    ASSERT_TRUE(display.EnterMode());
    for (const char fill : {'a', 'b', 'c', 'd'}) display.Present(Page(fill));
    display.LeaveMode();
    EXPECT_FALSE(display.OutputGone());
  }
  reader.join();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

TEST(TerminalDisplay, HungUpTerminalIsGoneAndNotWrittenAgain) {
  Pty pty(30, 80);
  TerminalDisplay display(pty.Slave());
  ASSERT_TRUE(display.EnterMode());
  pty.HangUp();
  display.Present(Page('a'));
  EXPECT_TRUE(display.OutputGone());
  display.Present(Page('b'));
  display.Beep();
  display.LeaveMode();
  EXPECT_TRUE(display.OutputGone());
}

TEST(TerminalDisplay, ClosedPipeIsGone) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);  // as the program does
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  {
    TerminalDisplay display(ends[1]);
    display.WriteText("report");
    EXPECT_TRUE(display.OutputGone());
  }
  close(ends[1]);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace velk
