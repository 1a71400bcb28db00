#include "platform/window/window_front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_keyboard.h"
#include "platform/window/window_display.h"
#include "platform/window/window_keyboard.h"

namespace velk {
namespace {

// LinuxHost as the window sees it.
class LinuxWindowHost final : public WindowHost {
 public:
  explicit LinuxWindowHost(LinuxHost& host) : host_(host) {}
  std::uint64_t NowNs() override { return host_.NowNs(); }
  void SetEventPump(std::function<void()> pump, int fd, int max_sleep_ms) override {
    host_.SetEventPump(std::move(pump), fd, max_sleep_ms);
  }

 private:
  LinuxHost& host_;
};

// Whether standard input is /dev/null, for reading or (as nohup leaves it) for writing: what a
// desktop launcher, nohup or a service manager gives a program that has no input. For the
// window version that is no input at all, not an input at its end.
bool InputIsNull() {
  struct stat input {};
  struct stat null {};
  return ::fstat(0, &input) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(input.st_mode) &&
         S_ISCHR(null.st_mode) && input.st_rdev == null.st_rdev;
}

class WindowFrontEnd final : public FrontEnd {
 public:
  WindowFrontEnd(LinuxHost& host, LinuxOutput& output, RestoreStack& restore)
      : window_host_(host), display_(window_host_, output) {
    if (InputIsNull()) {
      // The window's keys alone; without a window the failure prompt has no key to wait for.
      window_keyboard_ = std::make_unique<WindowKeyboard>(display_, host, nullptr);
    } else if (::isatty(0) == 1) {
      // Without a window (it never opened) the failure prompt's key is typed at the terminal,
      // raw for just that wait.
      window_keyboard_ = std::make_unique<WindowKeyboard>(display_, host, [&host, &restore] {
        LinuxKeyboard terminal(host, restore, 0);
        terminal.DiscardKeystrokes();
        return terminal.WaitForKeystroke();
      });
    } else {
      input_ = std::make_unique<LinuxKeyboard>(host, restore, 0);
    }
  }

  Display& display() override { return display_; }
  Keyboard& keyboard() override {
    return input_ ? static_cast<Keyboard&>(*input_) : *window_keyboard_;
  }
  bool ConsoleGone() const override { return display_.CloseRequested(); }

 private:
  LinuxWindowHost window_host_;
  WindowDisplay display_;
  std::unique_ptr<WindowKeyboard> window_keyboard_;
  std::unique_ptr<LinuxKeyboard> input_;  // redirected standard input
};

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(LinuxHost& host, LinuxOutput& output,
                                             RestoreStack& restore) {
  return std::make_unique<WindowFrontEnd>(host, output, restore);
}

}  // namespace velk
