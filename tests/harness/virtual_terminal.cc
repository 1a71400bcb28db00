/*
 * Wraps libvterm as a screen that tests can read back. Feed pushes bytes through the parser, which
 * updates libvterm's own cell grid and calls back for the bell, the title, the cursor's
 * visibility, the alternate screen and replies; the callbacks store those in the object. Cells and
 * the cursor position are not cached but asked from libvterm at each call. The row, page and
 * search functions are built on one another, and TakeReplies empties the reply buffer.
 */
#include "tests/harness/virtual_terminal.h"

#include <vterm.h>

#include <cstdio>
#include <stdexcept>

#include "core/utf8.h"

namespace velk::harness {

// libvterm is a C library, so these are static functions that get the object back through the user
// pointer. Returning 1 tells it that the event was handled.
struct VirtualTerminal::Callbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* terminal = static_cast<VirtualTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) terminal->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) terminal->alternate_screen_ = value->boolean != 0;
    if (prop == VTERM_PROP_TITLE) {
      terminal->title_ = value->string != nullptr ? value->string : "";
      // Counts each title report, even one that repeats the current text.
      ++terminal->title_changes_;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, std::size_t length, void* user) {
    static_cast<VirtualTerminal*>(user)->replies_.append(bytes, length);
  }
  static const VTermScreenCallbacks& Screen() {
    // libvterm keeps the pointer to this table and does not copy it, so the table must outlive
    // each terminal; hence the static.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &SetTermProp,
        .bell = &Bell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    return callbacks;
  }
};

namespace {

// The colour is taken by value because the conversion rewrites it in place, turning a palette
// index into red, green and blue.
Rgb ToRgb(const VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// libvterm marks the right half of a double-width character with this value.
constexpr std::uint32_t kWideContinuation = 0xFFFFFFFF;

}  // namespace

std::string Describe(const Rgb& colour) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
  return text;
}

std::string Utf8(char32_t code_point) {
  std::string out;
  AppendUtf8(code_point, out);
  return out;
}

std::string TrimRight(std::string_view text) {
  // For "ab  " the last non-blank is at 1, so two characters are kept; a text of blanks alone
  // gives npos and so an empty string.
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

VirtualTerminal::VirtualTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
  vterm_ = vterm_new(rows, columns);
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  // libvterm holds this object's address from here on, so the object must not move or be copied.
  vterm_output_set_callback(vterm_, &Callbacks::Output, this);
  VTermState* state = vterm_obtain_state(vterm_);
  VTermColor foreground;
  VTermColor background;
  vterm_color_rgb(&foreground, kDefaultForeground.red, kDefaultForeground.green,
                  kDefaultForeground.blue);
  vterm_color_rgb(&background, kDefaultBackground.red, kDefaultBackground.green,
                  kDefaultBackground.blue);
  // Set before the reset below, so that the cells it blanks take these colours.
  vterm_state_set_default_colors(state, &foreground, &background);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &Callbacks::Screen(), this);
  // Without this libvterm refuses the switch to the alternate screen, and AlternateScreen would
  // stay false.
  vterm_screen_enable_altscreen(screen_, 1);
  // A hard reset puts the grid into a defined state before the first bytes; it comes last so that
  // the callbacks above are in place for it.
  vterm_screen_reset(screen_, 1);
}

VirtualTerminal::~VirtualTerminal() {
  vterm_free(vterm_);
}

void VirtualTerminal::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void VirtualTerminal::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
}

TerminalCell VirtualTerminal::Cell(int row, int column) const {
  // On a 30 by 80 screen, row 30 and column 80 are the last valid ones and become 29 and 79 for
  // libvterm, which counts from 0; row 0 throws.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("no such cell: " + std::to_string(row) + "," + std::to_string(column));
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  TerminalCell result;
  // A cell may hold a base character followed by combining ones; a zero ends the list. The right
  // half of a wide character comes out empty.
  for (const std::uint32_t character : cell.chars) {
    if (character == 0 || character == kWideContinuation) break;
    result.characters += static_cast<char32_t>(character);
  }
  result.foreground = ToRgb(screen_, cell.fg);
  result.background = ToRgb(screen_, cell.bg);
  // What the viewer sees: reverse video swaps the two.
  if (cell.attrs.reverse) std::swap(result.foreground, result.background);
  return result;
}

std::string VirtualTerminal::CellText(int row, int column) const {
  const TerminalCell cell = Cell(row, column);
  if (cell.characters.empty()) return " ";
  std::string text;
  for (const char32_t character : cell.characters) text += Utf8(character);
  return text;
}

std::string VirtualTerminal::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // A wide character in columns 5 and 6 adds its text once, from column 5, with no blank for
    // column 6. An offset in the result is therefore not a column number.
    if (cell.chars[0] == kWideContinuation) continue;
    text += CellText(row, column);
  }
  return text;
}

std::string VirtualTerminal::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    text += TrimRight(RowText(row));
    text += '\n';
  }
  return text;
}

// Each row is searched by itself, so text that wraps onto the next row is not found.
bool VirtualTerminal::Contains(std::string_view utf8) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(utf8) != std::string::npos) return true;
  }
  return false;
}

int VirtualTerminal::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  // libvterm's 0 is row 1 here.
  return position.row + 1;
}

int VirtualTerminal::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

std::string VirtualTerminal::TakeReplies() {
  std::string replies;
  // The swap leaves replies_ empty, so an answer is handed over once.
  replies.swap(replies_);
  return replies;
}

}  // namespace velk::harness
