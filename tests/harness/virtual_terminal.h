// VirtualTerminal: an xterm-like terminal in memory (libvterm), standing where the user's
// terminal stands. Bytes go in as a program writes them; the test then reads the screen back:
// each cell's characters and colours, a row as text, the cursor, whether the cursor is shown,
// whether the alternate screen is selected, how often the bell rang, the window title a program
// has set (through OSC 0 or 2), if any. Answers that the terminal
// gives to queries (device attributes, cursor reports) are collected for the caller to hand
// back to the program.
//
// Rows and columns count from 1, row 1 at the top, as on the program's own screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace velk::harness {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

std::string Describe(const Rgb& colour);  // "rgb(r,g,b)"

struct TerminalCell {
  std::u32string characters;  // empty for a cell never written or erased
  Rgb foreground;
  Rgb background;
};

class VirtualTerminal {
 public:
  // The colours of a cell that no colour was set for.
  static constexpr Rgb kDefaultForeground{240, 240, 240};
  static constexpr Rgb kDefaultBackground{0, 0, 0};

  VirtualTerminal(int rows, int columns);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // Takes bytes as the program writes them.
  void Feed(std::string_view bytes);
  // A new size, as when the user drags the window's edge; the content stays where it fits.
  void Resize(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  TerminalCell Cell(int row, int column) const;
  // The characters of one cell as UTF-8; a blank for an empty cell.
  std::string CellText(int row, int column) const;
  // Every column of a row as UTF-8, empty cells as blanks.
  std::string RowText(int row) const;
  // All rows, trailing blanks removed, each ended by a line feed.
  std::string Text() const;
  bool Contains(std::string_view utf8) const;

  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AlternateScreen() const { return alternate_screen_; }
  int Bells() const { return bells_; }
  // The title last set, and how many times a title has been set since the start.
  const std::string& Title() const { return title_; }
  int TitleChanges() const { return title_changes_; }

  // What the terminal has answered since the last call (empty when it was asked nothing).
  std::string TakeReplies();

 private:
  struct Callbacks;  // libvterm's calls back into this terminal
  friend struct Callbacks;

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  int bells_ = 0;
  std::string title_;
  int title_changes_ = 0;
  std::string replies_;
};

// `text` without its trailing blanks.
std::string TrimRight(std::string_view text);

// UTF-8 of one code point.
std::string Utf8(char32_t code_point);

}  // namespace velk::harness
