#include "platform/linux/terminal_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace velk {
namespace {

// Room for a full paint in the commonest case (one colour pair, three-byte glyphs at most),
// so that steady running never allocates.
constexpr std::size_t kOutputReserve = 16 * 1024;

constexpr std::string_view kBell = "\a";

}  // namespace

TerminalDisplay::TerminalDisplay(int fd) : fd_(fd) {
  bytes_.reserve(kOutputReserve);
}

TerminalDisplay::~TerminalDisplay() {
  LeaveMode();
}

void TerminalDisplay::ClearStartScreen() {
  // The program's screen is the alternate screen, cleared by the first paint: the normal screen
  // keeps the shell's output, so that the terminal is given back as it was (followed, after a
  // failure, by the report line, also when the terminal was too small for the grid).
}

bool TerminalDisplay::EnterMode() {
  if (in_mode_) return true;
  int rows = 0;
  int columns = 0;
  // A size that cannot be learnt, or is 0 x 0 (never set, as on a serial console), counts as
  // too small: drawing 30 rows into an unknown terminal would scroll it.
  if (!ReadSize(rows, columns) || rows < Frame::kRows || columns < Frame::kColumns) return false;
  WriteAll(TerminalRenderer::kSelectGrid);
  in_mode_ = true;
  renderer_.SetTerminalSize(rows, columns);
  renderer_.Forget();
  Invalidate();
  return true;
}

void TerminalDisplay::Present(const ScreenState& screen) {
  if (!in_mode_ || output_gone_) return;
  const RowMask changed = ChangedRows(screen);
  if (changed == 0) return;
  ResolveRows(screen, changed, frame_);
  bytes_.clear();
  renderer_.Render(frame_, changed, bytes_);
  shown_screen_ = screen;
  shown_valid_ = true;
  WriteAll(bytes_);
}

RowMask TerminalDisplay::ChangedRows(const ScreenState& screen) const {
  // A new palette recolours every row.
  if (!shown_valid_ || screen.Palette != shown_screen_.Palette) return kAllRows;
  // Cells are plain bytes: a row compares as one block of memory, the whole screen first (the
  // main loop presents mostly what it presented last).
  static_assert(std::has_unique_object_representations_v<Cell>);
  constexpr std::size_t kRowBytes = sizeof(Cell) * ScreenState::kColumns;
  const auto* now = reinterpret_cast<const unsigned char*>(screen.Cells.data());
  const auto* then = reinterpret_cast<const unsigned char*>(shown_screen_.Cells.data());
  if (std::memcmp(now, then, kRowBytes * ScreenState::kRows) == 0) return 0;
  RowMask changed = 0;
  for (int row = 0; row < ScreenState::kRows; ++row) {
    const std::size_t offset = kRowBytes * static_cast<std::size_t>(row);
    if (std::memcmp(now + offset, then + offset, kRowBytes) != 0) changed |= RowBit(row + 1);
  }
  return changed;
}

void TerminalDisplay::Beep() {
  WriteAll(kBell);
}

void TerminalDisplay::WriteText(std::string_view bytes) {
  WriteAll(bytes);
  // Whatever the text did to the terminal, the renderer no longer knows what it shows.
  if (in_mode_) renderer_.Forget();
  Invalidate();
}

void TerminalDisplay::LeaveMode() {
  if (!in_mode_) return;
  in_mode_ = false;
  WriteAll(kLeaveSequence);
}

void TerminalDisplay::Resized() {
  int rows = 0;
  int columns = 0;
  if (ReadSize(rows, columns)) renderer_.SetTerminalSize(rows, columns);
  renderer_.Forget();
  Invalidate();
}

bool TerminalDisplay::ReadSize(int& rows, int& columns) const {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

void TerminalDisplay::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && !output_gone_) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The descriptor is shared with a non-blocking standard input; wait for room.
      if (!WaitWritable()) output_gone_ = true;
    } else {
      // EPIPE, EIO (the terminal hung up) or anything else that will not get better.
      output_gone_ = true;
    }
  }
}

bool TerminalDisplay::WaitWritable() {
  pollfd entry{fd_, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) return (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace velk
