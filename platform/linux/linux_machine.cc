#include "platform/linux/linux_machine.h"

#include <unistd.h>

#include <csignal>
#include <exception>

#include "failure/report.h"
#include "platform/linux/null_display.h"
#include "platform/linux/terminal_display.h"

namespace velk {

// The terminal display, repainting first whenever the terminal has been resized, so that a
// resize is seen even while the program is too busy to wait.
class LinuxMachine::ConsoleDisplay final : public Display {
 public:
  ConsoleDisplay(LinuxHost& host, RestoreStack& restore) : host_(host) {
    restore.Push(EmergencyLeave, &terminal_);
    host_.SetResizeHandler([this] { terminal_.Resized(); });
  }
  ~ConsoleDisplay() override { host_.SetResizeHandler(nullptr); }

  void ClearStartScreen() override { terminal_.ClearStartScreen(); }
  bool EnterMode() override { return terminal_.EnterMode(); }
  void Present(const ScreenState& screen) override {
    host_.HandleResize();
    terminal_.Present(screen);
  }
  void Beep() override { terminal_.Beep(); }
  void WriteText(std::string_view bytes) override { terminal_.WriteText(bytes); }
  void LeaveMode() override { terminal_.LeaveMode(); }
  bool OutputGone() const { return terminal_.OutputGone(); }

 private:
  static void EmergencyLeave(void* context) noexcept {
    auto* terminal = static_cast<TerminalDisplay*>(context);
    if (!terminal->InMode()) return;
    const std::string_view leave = TerminalDisplay::kLeaveSequence;
    [[maybe_unused]] ssize_t n = ::write(1, leave.data(), leave.size());
  }

  LinuxHost& host_;
  TerminalDisplay terminal_{1};
};

LinuxMachine::LinuxMachine()
    : host_(restore_),
      output_(1),
      display_(output_.IsConsole() ? std::unique_ptr<Display>(new ConsoleDisplay(host_, restore_))
                                   : std::unique_ptr<Display>(new NullDisplay)),
      keyboard_(host_, restore_, 0),
      serial_([this](int fd) { host_.WatchSerial(fd); }, LinuxSerialPaths{}, &restore_) {
  auto* console = dynamic_cast<ConsoleDisplay*>(display_.get());
  host_.SetConsoleGone([this, console] {
    return output_.Gone() || keyboard_.TerminalGone() || (console && console->OutputGone());
  });
  InstallEmergencyPaths(restore_);
}

LinuxMachine::~LinuxMachine() {
  host_.SetConsoleGone(nullptr);
  restore_.RunAll();
  SetEmergencyRestoreStack(nullptr);
}

Platform LinuxMachine::platform() {
  return Platform{files_, output_, *display_, keyboard_, serial_, host_};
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

}  // namespace

void InstallEmergencyPaths(RestoreStack& restore) {
  SetEmergencyRestoreStack(&restore);
  terminate_report = ReportText(51, location::kTerminate);  // no message: "Unprintable error"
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
