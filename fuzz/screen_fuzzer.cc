// Fuzz target: the screen model, fed any bytes through PrintText, PrintLine and the failure
// report's WriteStandardOutput, from any cursor placed by PlaceCursor, with clears in between;
// and the same operations on a redirected standard output.
//
// Input: a byte whose lowest bit tells whether standard output is redirected, two bytes for the
// first cursor's row and column, then operations. On the screen an operation is a byte (modulo
// 5: PrintText, PrintLine, WriteStandardOutput, PlaceCursor, ClearScreen) followed by a length
// byte and the text, or by the row and column bytes. Redirected, it is a byte whose lowest bit
// picks PrintLine over PrintText, a length byte and the text.
//
// Properties on the screen: the cursor stays within rows 1-30 and columns 1-81; row 30 changes
// only through a clear (FF, ClearScreen), which leaves it blank, or while the cursor was put
// there by PlaceCursor; colours and palette never change and each cell is blank in attribute 0
// or drawn in the foreground; every BEL is one beep; a text of drawn bytes only, up to 80 long,
// lands whole in one row, ending where the cursor stands (the fit rule).
// Properties on a redirected output: the screen is untouched; no NUL goes out; every CR and
// LF goes out as CR LF and nothing else is added or changed but whole CR LF pairs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/screen_rules.h"
#include "fuzz/fuzz_check.h"
#include "platform/sim/sim_display.h"
#include "platform/sim/sim_output.h"

namespace {

using velk::Cell;
using velk::ScreenState;

enum class Operation : std::uint8_t {
  kPrintText,
  kPrintLine,
  kWriteStandardOutput,
  kPlace,
  kClear,
};
constexpr int kOperations = 5;

// A cursor from two bytes: rows 1-30, columns 1-80.
void Place(velk::Console& console, velk::fuzz::ByteReader& input) {
  const int row = 1 + input.Byte() % ScreenState::kRows;
  const int column = 1 + input.Byte() % ScreenState::kColumns;
  console.PlaceCursor(row, column);
}

constexpr std::uint8_t kBel = 7;
constexpr std::uint8_t kFf = 12;

using Row = std::array<Cell, ScreenState::kColumns>;

Row LastRow(const ScreenState& screen) {
  Row row;
  for (int column = 1; column <= ScreenState::kColumns; ++column) {
    row[column - 1] = screen.At(ScreenState::kRows, column);
  }
  return row;
}

bool Contains(const std::string& text, std::uint8_t byte) {
  return text.find(static_cast<char>(byte)) != std::string::npos;
}

// Bytes that are drawn as glyphs and do nothing else.
bool OnlyDrawn(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return velk::RuleFor(static_cast<std::uint8_t>(c)).action == velk::ByteAction::kDraw;
  });
}

void CheckScreen(const ScreenState& screen) {
  VELK_FUZZ_CHECK(screen.CursorRow >= 1 && screen.CursorRow <= ScreenState::kRows);
  VELK_FUZZ_CHECK(screen.CursorColumn >= 1 && screen.CursorColumn <= ScreenState::kPendingWrap);
  VELK_FUZZ_CHECK(screen.Foreground == 15);
  VELK_FUZZ_CHECK(screen.Palette == velk::DefaultPalette);
  for (const Cell& cell : screen.Cells) {
    VELK_FUZZ_CHECK(cell.attribute == 15 || cell == velk::kBlankCell);
  }
}

void RunOnScreen(velk::fuzz::ByteReader& input) {
  velk::sim::SimDisplay display;
  velk::sim::SimOutput output;
  velk::Console console(display, output);
  console.SetScreenMode();
  const ScreenState& screen = console.Screen();
  Place(console, input);
  int bells = 0;

  while (!input.Empty()) {
    const auto operation = static_cast<Operation>(input.Byte() % kOperations);
    const Row last_row = LastRow(screen);
    const int start_row = screen.CursorRow;
    std::string text;
    bool cleared = false;
    switch (operation) {
      case Operation::kPrintText:
      case Operation::kPrintLine:
      case Operation::kWriteStandardOutput:
        text = input.Text(input.Byte());
        bells += static_cast<int>(std::count(text.begin(), text.end(), static_cast<char>(kBel)));
        // The report's console writes draw FF as a glyph; the screen rules clear on it.
        cleared = operation != Operation::kWriteStandardOutput && Contains(text, kFf);
        if (operation == Operation::kPrintText) console.PrintText(text);
        if (operation == Operation::kPrintLine) console.PrintLine(text);
        if (operation == Operation::kWriteStandardOutput) console.WriteStandardOutput(text);
        break;
      case Operation::kPlace:
        Place(console, input);
        break;
      case Operation::kClear:
        console.ClearScreen();
        cleared = true;
        break;
    }
    CheckScreen(screen);
    VELK_FUZZ_CHECK(display.Beeps() == bells);
    if (cleared) {
      VELK_FUZZ_CHECK(LastRow(screen) == Row{});  // every cell blank in attribute 0
    } else if (start_row != ScreenState::kRows) {
      VELK_FUZZ_CHECK(LastRow(screen) == last_row);
    }
    if (operation == Operation::kPrintText && !text.empty() &&
        text.size() <= static_cast<std::size_t>(ScreenState::kColumns) && OnlyDrawn(text)) {
      const int end = screen.CursorColumn;  // the column after the text's last byte
      const int first = end - static_cast<int>(text.size());
      VELK_FUZZ_CHECK(first >= 1);
      for (std::size_t i = 0; i < text.size(); ++i) {
        const Cell& cell = screen.At(screen.CursorRow, first + static_cast<int>(i));
        VELK_FUZZ_CHECK(cell.character == static_cast<std::uint8_t>(text[i]));
      }
    }
  }
}

void RunRedirected(velk::fuzz::ByteReader& input) {
  velk::sim::SimDisplay display;
  velk::sim::SimOutput output;
  output.SetConsole(false);
  velk::Console console(display, output);
  console.SetScreenMode();
  Place(console, input);
  const ScreenState before = console.Screen();

  while (!input.Empty()) {
    const bool line = (input.Byte() & 1) != 0;
    const std::string text(input.Text(input.Byte()));
    const std::size_t start = output.Bytes().size();
    if (line) {
      console.PrintLine(text);
    } else {
      console.PrintText(text);
    }
    const std::string_view written = std::string_view(output.Bytes()).substr(start);
    VELK_FUZZ_CHECK(console.Screen() == before);

    // Taking out every CR LF pair must leave the text without its NULs, CRs and LFs.
    std::string kept;
    for (std::size_t i = 0; i < written.size(); ++i) {
      const char c = written[i];
      VELK_FUZZ_CHECK(c != '\0');
      if (c == '\r') {
        VELK_FUZZ_CHECK(i + 1 < written.size() && written[i + 1] == '\n');
        ++i;
        continue;
      }
      VELK_FUZZ_CHECK(c != '\n');
      kept.push_back(c);
    }
    std::string expected;
    for (char c : text) {
      if (c != '\0' && c != '\r' && c != '\n') expected.push_back(c);
    }
    VELK_FUZZ_CHECK(kept == expected);
    if (line) VELK_FUZZ_CHECK(written.size() >= 2 && written.substr(written.size() - 2) == "\r\n");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::ByteReader input(data, size);
  if ((input.Byte() & 1) != 0) {
    RunRedirected(input);
  } else {
    RunOnScreen(input);
  }
  return 0;
}
