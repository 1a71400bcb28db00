#include "platform/linux/linux_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/linux/null_display.h"
#include "platform/linux/terminal_display.h"

namespace velk {

namespace {

// The terminal display, repainting first whenever the terminal has been resized, so that a
// resize is seen even while the program is too busy to wait.
class ConsoleDisplay final : public Display {
 public:
  ConsoleDisplay(LinuxHost& host, RestoreStack& restore) : host_(host), restore_(restore) {
    if (!restore_.Push(EmergencyLeave, &terminal_)) restore_.FailFull();
    host_.SetResizeHandler([this] { terminal_.Resized(); });
  }
  ~ConsoleDisplay() override {
    host_.SetResizeHandler(nullptr);
    restore_.Drop(EmergencyLeave, &terminal_);
  }

  void ClearStartScreen() override { terminal_.ClearStartScreen(); }
  bool EnterMode() override {
    if (terminal_.EnterMode()) return true;
    // Learnt now: the window may be resized while the report waits for its key.
    int rows = 0;
    int columns = 0;
    if (!terminal_.ReadSize(rows, columns)) rows = columns = 0;
    too_small_hint_ = hint::TerminalTooSmall(rows, columns, Frame::kRows, Frame::kColumns);
    return false;
  }
  void Present(const ScreenState& screen) override {
    host_.HandleResize();
    terminal_.Present(screen);
  }
  void Beep() override { terminal_.Beep(); }
  void WriteText(std::string_view bytes) override { terminal_.WriteText(bytes); }
  void LeaveMode() override { terminal_.LeaveMode(); }
  bool OutputGone() const { return terminal_.OutputGone(); }
  const std::string& TooSmallHint() const { return too_small_hint_; }

 private:
  static void EmergencyLeave(void* context) noexcept {
    auto* terminal = static_cast<TerminalDisplay*>(context);
    if (!terminal->InMode()) return;
    // A terminal that takes no more output must not hold the way out (a blocked write would
    // keep the undos after this one from running, and the process from ending): the sequence
    // goes out as far as the terminal takes it now. The flag belongs to the open file, which
    // the shell shares, so it is put back at once.
    const int flags = ::fcntl(1, F_GETFL);
    if (flags >= 0) ::fcntl(1, F_SETFL, flags | O_NONBLOCK);
    const std::string_view leave = TerminalDisplay::kLeaveSequence;
    [[maybe_unused]] ssize_t n = ::write(1, leave.data(), leave.size());
    if (flags >= 0) ::fcntl(1, F_SETFL, flags);
  }

  LinuxHost& host_;
  RestoreStack& restore_;
  TerminalDisplay terminal_{1};
  std::string too_small_hint_;
};

// The terminal front end: the terminal display when standard output is the console, else the
// null display; the keys of standard input.
class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(LinuxHost& host, LinuxOutput& output, RestoreStack& restore)
      : console_(output.IsConsole() ? new ConsoleDisplay(host, restore) : nullptr),
        display_(console_ ? static_cast<Display*>(console_.get()) : &null_display_),
        keyboard_(host, restore, 0) {}

  Display& display() override { return *display_; }
  Keyboard& keyboard() override { return keyboard_; }
  bool ConsoleGone() const override {
    return keyboard_.TerminalGone() || (console_ && console_->OutputGone());
  }
  std::string FailureHintLine() const override {
    return console_ ? console_->TooSmallHint() : std::string();
  }

 private:
  std::unique_ptr<ConsoleDisplay> console_;
  NullDisplay null_display_;
  Display* display_;
  LinuxKeyboard keyboard_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(LinuxHost& host, LinuxOutput& output,
                                               RestoreStack& restore) {
  return std::make_unique<TerminalFrontEnd>(host, output, restore);
}

LinuxMachine::StandardStreams::StandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free descriptor is the one missing, since those below it are open by now.
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

LinuxMachine::LinuxMachine(Text terminate_report, FrontEndFactory make_front_end)
    : host_(restore_),
      output_(1),
      front_end_(make_front_end(host_, output_, restore_)),
      files_(&hint_),
      serial_([this](int fd) { host_.WatchSerial(fd); }, LinuxSerialPaths{}, &restore_, &hint_) {
  host_.SetConsoleGone([this] { return output_.Gone() || front_end_->ConsoleGone(); });
  InstallEmergencyPaths(restore_, std::move(terminate_report));
}

LinuxMachine::~LinuxMachine() {
  host_.SetConsoleGone(nullptr);
  restore_.RunAll();
  SetEmergencyRestoreStack(nullptr);
  // Only after the report and once the terminal is the user's again: a line of its own that no
  // screen of the program covers, on standard error, so a redirected output keeps exactly the
  // bytes it always had.
  if (std::string line = front_end_->FailureHintLine(); !line.empty()) hint_.Note(line);
  hint_.WriteTo(2);
}

Platform LinuxMachine::platform() {
  return Platform{files_, output_, front_end_->display(), front_end_->keyboard(), serial_, host_};
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void RunEmergencyStack() noexcept {
  if (RestoreStack* stack = EmergencyRestoreStack()) stack->RunAll();
}

void OnFatalSignal(int signal) {
  RunEmergencyStack();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Built before it is needed: nothing may be allocated on the way out.
Text terminate_report;

[[noreturn]] void OnTerminate() noexcept {
  RunEmergencyStack();
  // The one report, on the normal screen now that it is back.
  [[maybe_unused]] ssize_t n = ::write(1, terminate_report.data(), terminate_report.size());
  ::_exit(1);
}

// A library that gives up by calling exit() (Xlib when the window system goes away, for one)
// skips the machine's destructor; the stack still runs on that way out. After a normal end the
// machine has already run it and cleared the emergency stack, so this does nothing.
void RunEmergencyStackAtExit() {
  RunEmergencyStack();
}

}  // namespace

void InstallEmergencyPaths(RestoreStack& restore, Text report) {
  SetEmergencyRestoreStack(&restore);
  static const bool at_exit_registered = std::atexit(RunEmergencyStackAtExit) == 0;
  (void)at_exit_registered;
  terminate_report = std::move(report);
  std::set_terminate(OnTerminate);
  if (kSanitized) return;  // the sanitizers report these faults themselves
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace velk
