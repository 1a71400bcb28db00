// The renderer's bytes replayed into an in-memory xterm (libvterm): what matters is the screen
// that the terminal ends up showing, cell by cell, characters and colours, never the exact
// bytes.
#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "core/cp437.h"
#include "core/screen_state.h"
#include "tests/harness/virtual_terminal.h"

namespace velk {
namespace {

using harness::Rgb;
using harness::VirtualTerminal;

constexpr Colour kPale{63, 63, 56};
constexpr Colour kOlive{32, 32, 0};

void Write(ScreenState& screen, int row, int column, std::string_view bytes, int attribute) {
  for (const char byte : bytes) {
    if (column > ScreenState::kColumns) break;
    screen.At(row, column++) =
        Cell{static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(attribute)};
  }
}

// The screen after start-up, up to the palette change: the banner in attribute 1 on black.
ScreenState BannerOnBlack() {
  ScreenState screen;
  Write(screen, 2, 1, "Simple QEM VELK Status monitor for older computers", 1);
  Write(screen, 4, 1, "Written for the velk project", 1);
  Write(screen, 6, 1, "Edit VELK.SET for COM Port and Update Rate", 1);
  Write(screen, 7, 1, "before starting program for the first time.", 1);
  Write(screen, 9, 1, "Press ESC to quit...", 1);
  return screen;
}

// ... and after it: the pale background behind everything, then text in olive.
ScreenState Banner() {
  ScreenState screen = BannerOnBlack();
  screen.Palette[0] = kPale;
  screen.Palette[15] = kOlive;
  Write(screen, 12, 1, "  Set for Z3815A at 19200 on COM1", 15);
  return screen;
}

ScreenState AllCodes() {
  ScreenState screen = Banner();
  for (int code = 0; code < 256; ++code) {
    Write(screen, 15 + code / 64, 1 + code % 64, std::string(1, static_cast<char>(code)), 15);
  }
  // Attribute 0 shows background only, whatever the code.
  Write(screen, 20, 1, "HIDDEN\xDB\xB1", 0);
  return screen;
}

ScreenState AllCodesRecoloured() {
  ScreenState screen = AllCodes();
  screen.Palette[0] = Colour{0, 0, 42};
  screen.Palette[15] = Colour{63, 63, 21};
  return screen;
}

constexpr std::string_view kPage[] = {
    "---------------------------- SmartClock Status ----------------------------",
    "Reference Outputs       Sync State                   Holdover Duration",
    ">> Locked to GPS        TFOM     3      FFOM     0   0:00:00",
    "1PPS TI +7.5 ns relative to GPS",
    "",
    "ACQUISITION ............................................ [ GPS 1PPS Valid ]",
    "Tracking: 7        Not Tracking: 3        Time",
    "PRN  El  Az  SS    PRN  El  Az             UTC    12:34:56     [ ]  01 Jan 2024",
    "  3  41 287  47      8  11  52             GPS 1PPS Synchronized to UTC",
    " 11  62  98  52     14   9 311             ANT DLY  100 ns",
    " 17  22 141  41     19   5 190             Position",
    " 22  71 211  54     28  -- ---             MODE     Hold",
    " 31  15  64  38                            LAT      N  52:31:12.345",
    "                                           LON      E  13:24:36.789",
    "ELEV MASK 10 deg    HEALTH MONITOR ....... [ OK ]   HGT           +41.20 m (MSL)",
    "Self Test: OK    Int Pwr: OK   Oven Pwr: OK   OCXO: OK   EFC: OK   GPS Rcv: OK",
};

ScreenState Page() {
  ScreenState screen = Banner();
  screen.Cells.fill(kBlankCell);
  int row = 1;
  for (const std::string_view line : kPage) Write(screen, row++, 1, line, 15);
  // A full row, so that column 80 is written, on the last row too.
  Write(screen, 29, 1, std::string(80, '='), 15);
  Write(screen, 30, 73, "12:34:56", 15);
  return screen;
}

ScreenState PageWithNewTime() {
  ScreenState screen = Page();
  Write(screen, 8, 52, "12:34:57", 15);
  return screen;
}

// The text window (rows 1-29) moved up by `lines`, as text streaming in at the bottom moves it,
// with `text` on the row that came in last; row 30 stays.
ScreenState ScrolledUp(ScreenState screen, int lines, std::string_view text, int attribute) {
  for (int n = 0; n < lines; ++n) {
    std::copy(screen.Cells.begin() + 80, screen.Cells.begin() + 29 * 80, screen.Cells.begin());
    std::fill(screen.Cells.begin() + 28 * 80, screen.Cells.begin() + 29 * 80, kBlankCell);
  }
  Write(screen, 29, 1, text, attribute);
  return screen;
}

// Every row of the text window in use, in several colours, on the pale background.
ScreenState FullTextWindow() {
  ScreenState screen = Page();
  for (int row = 1; row <= 29; ++row) {
    Write(screen, row, 1, "line " + std::to_string(row) + " " + std::string(40 + row, '#'),
          1 + row % 15);
  }
  return screen;
}

// Rows whose text is cut short or gone, leaving runs of blanks where text was.
ScreenState ShortenedPage() {
  ScreenState screen = Page();
  for (int row = 1; row <= 16; ++row) {
    for (int column = 4 + row; column <= 80; ++column) screen.At(row, column) = kBlankCell;
  }
  for (int column = 1; column <= 80; column += 2) screen.At(29, column) = kBlankCell;
  return screen;
}

ScreenState Recoloured(ScreenState screen) {
  screen.Palette[0] = Colour{0, 0, 42};
  screen.Palette[15] = Colour{63, 63, 21};
  return screen;
}

struct Forget {};
struct ResizeTo {
  int rows;
  int columns;
};
using Action = std::variant<std::monostate, Forget, ResizeTo>;

struct Step {
  Action before;
  ScreenState screen;
};

// A renderer whose output goes into an in-memory terminal that already shows what the renderer
// believes it shows.
class Replay {
 public:
  Replay(int rows, int columns) : terminal_(rows, columns) {
    renderer_.SetTerminalSize(rows, columns);
    terminal_.Feed(TerminalRenderer::kEnter);
  }

  std::string Show(const ScreenState& screen) {
    ResolveFrame(screen, frame_);
    std::string bytes;
    renderer_.Render(frame_, bytes);
    terminal_.Feed(bytes);
    return bytes;
  }

  void Apply(const Action& action) {
    if (std::holds_alternative<Forget>(action)) renderer_.Forget();
    if (const auto* resize = std::get_if<ResizeTo>(&action)) {
      terminal_.Resize(resize->rows, resize->columns);
      renderer_.SetTerminalSize(resize->rows, resize->columns);
    }
  }

  const VirtualTerminal& Terminal() const { return terminal_; }
  TerminalRenderer& Renderer() { return renderer_; }
  // Bytes from elsewhere, straight to the terminal.
  void Feed(std::string_view bytes) { terminal_.Feed(bytes); }

 private:
  VirtualTerminal terminal_;
  TerminalRenderer renderer_;
  Frame frame_;
};

// How a colour of the 0-63 palette looks on the terminal, worked out here on its own.
Rgb Looks(const Colour& colour) {
  auto scale = [](int v) { return static_cast<std::uint8_t>(std::lround(v * 255.0 / 63.0)); };
  return Rgb{scale(colour.red), scale(colour.green), scale(colour.blue)};
}

// Compares the terminal with `screen` over the part of the grid that fits, and checks that the
// terminal outside the grid holds nothing of it. Reports the first few differences.
void ExpectTerminalShows(const VirtualTerminal& terminal, const ScreenState& screen) {
  const int rows = std::min(terminal.Rows(), ScreenState::kRows);
  const int columns = std::min(terminal.Columns(), ScreenState::kColumns);
  int reported = 0;
  auto report = [&](int row, int column, const std::string& what) {
    if (++reported <= 5) ADD_FAILURE() << "cell " << row << "," << column << ": " << what;
  };
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(row, column);
      const char32_t glyph = cell.attribute == 0 ? U' ' : kCp437ToUnicode[cell.character];
      const harness::TerminalCell shown = terminal.Cell(row, column);
      const char32_t shown_glyph = shown.characters.empty() ? U' ' : shown.characters[0];
      const Rgb background = Looks(screen.Palette[0]);
      if (shown_glyph != glyph || shown.characters.size() > 1) {
        report(row, column,
               "shows '" + terminal.CellText(row, column) + "', wants '" + harness::Utf8(glyph) +
                   "' (code " + std::to_string(cell.character) + ")");
      } else if (shown.background != background) {
        report(row, column,
               "background " + Describe(shown.background) + ", wants " + Describe(background));
      } else if (glyph != U' ' && shown.foreground != Looks(screen.Palette[cell.attribute])) {
        report(row, column,
               "foreground " + Describe(shown.foreground) + ", wants " +
                   Describe(Looks(screen.Palette[cell.attribute])));
      }
    }
  }
  for (int row = 1; row <= terminal.Rows(); ++row) {
    for (int column = 1; column <= terminal.Columns(); ++column) {
      if (row <= rows && column <= columns) continue;
      const harness::TerminalCell shown = terminal.Cell(row, column);
      if (!shown.characters.empty() || shown.background != VirtualTerminal::kDefaultBackground) {
        report(row, column, "outside the grid, yet drawn on");
      }
    }
  }
  if (reported > 5) ADD_FAILURE() << reported << " cells differ in all";
}

struct Scenario {
  const char* name;
  int rows;
  int columns;
  std::vector<Step> steps;
};

std::vector<Scenario> Scenarios() {
  return {
      {"blank", 30, 80, {{{}, ScreenState{}}}},
      {"banner, then the palette change behind it",
       30,
       80,
       {{{}, BannerOnBlack()}, {{}, Banner()}}},
      {"all 256 codes", 30, 80, {{{}, AllCodes()}}},
      {"palette change recolours every cell",
       30,
       80,
       {{{}, AllCodes()}, {{}, AllCodesRecoloured()}}},
      {"a page, then the same page", 30, 80, {{{}, Page()}, {{}, Page()}}},
      {"a page, then one field changed", 30, 80, {{{}, Page()}, {{}, PageWithNewTime()}}},
      {"a page over the banner", 30, 80, {{{}, Banner()}, {{}, Page()}}},
      {"full repaint", 30, 80, {{{}, Page()}, {Forget{}, PageWithNewTime()}}},
      {"larger terminal leaves the rest alone",
       40,
       100,
       {{{}, Banner()}, {{}, Page()}, {{}, PageWithNewTime()}}},
      {"text streaming in at the bottom, a line and then several at once",
       30,
       80,
       {{{}, FullTextWindow()},
        {{}, ScrolledUp(FullTextWindow(), 1, "one more line", 15)},
        {{}, ScrolledUp(ScrolledUp(FullTextWindow(), 1, "one more line", 15), 3, "three", 4)},
        {{}, ScrolledUp(FullTextWindow(), 1, "back", 2)}}},
      {"text streaming in on a larger terminal leaves the rest alone",
       40,
       100,
       {{{}, FullTextWindow()}, {{}, ScrolledUp(FullTextWindow(), 2, "two more", 9)}}},
      {"text streaming in on a smaller terminal",
       24,
       60,
       {{{}, FullTextWindow()}, {{}, ScrolledUp(FullTextWindow(), 1, "one more line", 15)}}},
      {"lines cut short leave erased runs, in the background of the time",
       30,
       80,
       {{{}, Page()},
        {{}, ShortenedPage()},
        {{}, Recoloured(Page())},
        {{}, Recoloured(ShortenedPage())},
        {{}, ShortenedPage()}}},
      {"lines cut short on a larger terminal",
       40,
       100,
       {{{}, Page()}, {{}, ShortenedPage()}, {{}, Recoloured(ShortenedPage())}}},
      {"smaller terminal, then growing back",
       24,
       60,
       {{{}, Page()},
        {{}, PageWithNewTime()},
        {ResizeTo{27, 79}, Page()},
        {ResizeTo{30, 80}, Page()},
        {ResizeTo{45, 132}, PageWithNewTime()}}},
  };
}

TEST(TerminalRenderer, TerminalShowsEveryFrameOfEveryScenario) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    Replay replay(scenario.rows, scenario.columns);
    int step_number = 0;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE("step " + std::to_string(++step_number));
      replay.Apply(step.before);
      replay.Show(step.screen);
      ExpectTerminalShows(replay.Terminal(), step.screen);
      EXPECT_TRUE(replay.Terminal().AlternateScreen());
      EXPECT_FALSE(replay.Terminal().CursorVisible());
    }
  }
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
  Replay replay(30, 80);
  const std::size_t full = replay.Show(Page()).size();
  const std::size_t same = replay.Show(Page()).size();
  const std::size_t field = replay.Show(PageWithNewTime()).size();
  std::printf("full paint %zu bytes, unchanged frame %zu bytes, one changed field %zu bytes\n",
              full, same, field);
  EXPECT_EQ(same, 0u);
  EXPECT_GT(field, 0u);
  EXPECT_LT(field, 64u);
}

// A line coming in at the bottom moves the other 28 up on the terminal: a few dozen bytes, not
// the rows rewritten. The scrolling region is the whole screen again after every output: a
// line feed on row 29 then moves the cursor to row 30 and scrolls nothing.
TEST(TerminalRenderer, ALineComingInScrollsTheTextWindowOnly) {
  // As the monitor shows a listing: the lines written, and the cursor on a blank row 29.
  ScreenState listing = FullTextWindow();
  std::fill(listing.Cells.begin() + 28 * 80, listing.Cells.begin() + 29 * 80, kBlankCell);
  ScreenState next_line = ScrolledUp(listing, 1, "", 15);
  Write(next_line, 28, 1, "the line just ended", 15);
  struct Case {
    const char* name;
    ScreenState before;
    ScreenState after;
  };
  for (const Case& step : {Case{"a line on row 29", FullTextWindow(),
                                ScrolledUp(FullTextWindow(), 1, "one more line", 15)},
                           Case{"a line above the cursor's blank row", listing, next_line}}) {
    SCOPED_TRACE(step.name);
    Replay replay(30, 80);
    replay.Show(step.before);
    const std::string bytes = replay.Show(step.after);
    ExpectTerminalShows(replay.Terminal(), step.after);
    EXPECT_LT(bytes.size(), 160u) << "the moved rows were written again";

    const std::string row_one = replay.Terminal().RowText(1);
    replay.Feed("\x1b[29;1H\n");
    EXPECT_EQ(replay.Terminal().RowText(1), row_one);
    EXPECT_EQ(replay.Terminal().CursorRow(), 30);
  }
}

// Erasing leaves cells in the background current at the time: a run of blanks must be erased
// in its own background, whatever the colours of the cells written before it.
TEST(TerminalRenderer, ErasedRunsTakeTheirOwnBackground) {
  constexpr velk::Rgb kRed = 0xAA0000;
  constexpr velk::Rgb kGreen = 0x00AA00;
  constexpr velk::Rgb kWhite = 0xFFFFFF;
  VirtualTerminal terminal(30, 80);
  terminal.Feed(TerminalRenderer::kEnter);
  TerminalRenderer renderer;
  Frame frame;
  for (FrameCell& cell : frame.Cells) cell = FrameCell{U'x', kWhite, kRed};
  std::string bytes;
  renderer.Render(frame, bytes);
  terminal.Feed(bytes);
  // Row 3: text in white on red, then blanks on green, then blanks on red to the end.
  for (int column = 11; column <= 80; ++column) {
    const velk::Rgb background = column <= 40 ? kGreen : kRed;
    frame.At(3, column) = FrameCell{U' ', background, background};
  }
  bytes.clear();
  renderer.Render(frame, RowBit(3), bytes);
  terminal.Feed(bytes);
  EXPECT_LT(bytes.size(), 60u) << "the blanks were written one by one";
  for (int column = 1; column <= 80; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    const harness::TerminalCell shown = terminal.Cell(3, column);
    const FrameCell& wanted = frame.At(3, column);
    const Rgb background{static_cast<std::uint8_t>(wanted.background >> 16),
                         static_cast<std::uint8_t>(wanted.background >> 8),
                         static_cast<std::uint8_t>(wanted.background)};
    EXPECT_EQ(shown.background, background);
    EXPECT_EQ(shown.characters.empty() ? U' ' : shown.characters[0], wanted.glyph);
  }
}

// Column 80 of an 80-column terminal leaves the cursor pending a wrap, which terminals resolve
// differently; what follows must start with a carriage return or an absolute move.
TEST(TerminalRenderer, AfterTheLastColumnMovesOnlyAbsolutely) {
  Replay replay(30, 80);
  replay.Show(Page());  // ends writing row 30, column 80
  ScreenState changed = Page();
  Write(changed, 30, 78, "X", 15);
  const std::string bytes = replay.Show(changed);
  EXPECT_TRUE(std::regex_search(bytes, std::regex("^(\x1b\\[[0-9;]*m)*(\r|\x1b\\[[0-9;]*H)")))
      << "starts with a relative move: " << bytes.substr(1);
  ExpectTerminalShows(replay.Terminal(), changed);
}

TEST(TerminalRenderer, EnterAndLeaveSequencesSwitchTheTerminal) {
  VirtualTerminal terminal(30, 80);
  terminal.Feed("normal screen text");
  terminal.Feed(TerminalRenderer::kEnter);
  EXPECT_TRUE(terminal.AlternateScreen());
  EXPECT_FALSE(terminal.CursorVisible());
  EXPECT_FALSE(terminal.Contains("normal screen text"));
  terminal.Feed(TerminalRenderer::kLeave);
  EXPECT_FALSE(terminal.AlternateScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  // The normal screen was cleared on the way in.
  EXPECT_FALSE(terminal.Contains("normal screen text"));
}

// A way out in the middle of a scroll (a signal between the writes of one output) finds the
// scrolling region set: the way out resets it, so that the shell's screen scrolls whole.
TEST(TerminalRenderer, TheWayOutResetsAScrollingRegionLeftSet) {
  VirtualTerminal terminal(30, 80);
  terminal.Feed(TerminalRenderer::kEnter);
  terminal.Feed("\x1b[1;29r");
  terminal.Feed(TerminalRenderer::kLeave);
  terminal.Feed("\x1b[29;1H\n");
  EXPECT_EQ(terminal.CursorRow(), 30);
}

TEST(TerminalRenderer, TerminalWithNoRoomGetsNothing) {
  TerminalRenderer renderer;
  renderer.SetTerminalSize(0, 0);
  Frame frame;
  ResolveFrame(Page(), frame);
  std::string bytes;
  renderer.Render(frame, bytes);
  EXPECT_TRUE(bytes.empty());
}

// Random edits of every kind on terminals of several sizes: the cursor and colour tracking
// must agree with the terminal after every frame, whichever moves the renderer picked.
TEST(TerminalRenderer, RandomEditsAlwaysShowTheFrame) {
  struct Size {
    int rows;
    int columns;
  };
  for (const Size size : {Size{30, 80}, Size{40, 100}, Size{24, 60}, Size{30, 81}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    std::mt19937 random(20240101u + static_cast<unsigned>(size.columns));
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    Replay replay(size.rows, size.columns);
    ScreenState screen = Page();
    for (int step = 0; step < 250; ++step) {
      const int kind = pick(0, 19);
      if (kind < 10) {  // a few scattered cells
        for (int n = pick(1, 6); n > 0; --n) {
          screen.At(pick(1, 30), pick(1, 80)) =
              Cell{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 15))};
        }
      } else if (kind < 15) {  // a field of text in one colour
        const std::string field(static_cast<std::size_t>(pick(1, 12)),
                                static_cast<char>(pick(32, 126)));
        Write(screen, pick(1, 30), pick(1, 80), field, pick(1, 15));
      } else if (kind < 17) {  // a palette entry
        screen.Palette[pick(0, 15)] =
            Colour{static_cast<std::uint8_t>(pick(0, 63)), static_cast<std::uint8_t>(pick(0, 63)),
                   static_cast<std::uint8_t>(pick(0, 63))};
      } else if (kind == 17) {  // a scroll of the text window
        std::copy(screen.Cells.begin() + 80, screen.Cells.begin() + 29 * 80, screen.Cells.begin());
        std::fill(screen.Cells.begin() + 28 * 80, screen.Cells.begin() + 29 * 80, kBlankCell);
      } else if (kind == 18) {
        replay.Apply(Forget{});
      }
      replay.Show(screen);
      ExpectTerminalShows(replay.Terminal(), screen);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "at step " << step << " (edit kind " << kind << ")";
        return;
      }
    }
  }
}

}  // namespace
}  // namespace velk
