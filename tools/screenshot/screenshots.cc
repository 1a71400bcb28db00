#include "tools/screenshot/screenshots.h"

#include <functional>

#include "control/program.h"
#include "platform/sim/sim_machine.h"
#include "tools/screenshot/receiver_on_line.h"

namespace velk {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
// 2024-03-15 14:30:00 UTC: a fixed moment for the receiver's clock and sky.
constexpr std::int64_t kPictureUtc = 1710513000;
// After the receiver's answer to "*CLS", well before the first poll (five seconds).
constexpr std::uint64_t kStartShotNs = 1500 * kMs;
// The first page's last byte is drawn at once; the picture is taken a moment later.
constexpr std::uint64_t kAfterPageNs = 100 * kMs;

receiver::SimulatorConfig PictureReceiver() {
  receiver::SimulatorConfig config;
  config.seed = 1;
  config.start_utc = kPictureUtc;
  return config;
}

// Runs the program with `escape_at` deciding, after each answer of the receiver, when Escape is
// typed (nothing: not yet). The screen as the program left it, if it ended by that Escape.
std::optional<ScreenState> Run(
    std::function<std::optional<std::uint64_t>(std::uint64_t pages, std::uint64_t quiet_ns)>
        escape_at,
    std::optional<std::uint64_t> escape_now = std::nullopt) {
  sim::SimMachine machine;
  machine.PutSettings("1", "9600", "5", "0", "Z3815A");
  bool typed = false;
  if (escape_now) {
    machine.keyboard.TypeEscape(*escape_now);
    typed = true;
  }
  ReceiverOnLine receiver(machine.Line(), PictureReceiver(),
                          [&](std::uint64_t pages, std::uint64_t quiet_ns) {
                            if (typed || !escape_at) return;
                            if (const auto at = escape_at(pages, quiet_ns)) {
                              machine.keyboard.TypeEscape(*at);
                              typed = true;
                            }
                          });
  Platform platform = machine.platform();
  Program program(platform);
  const int status = program.Run();
  // Only a run ended by the Escape (not a failure, not the script running dry) took the picture.
  if (status != 0 || machine.host.RanDry() || !typed) return std::nullopt;
  return machine.display.Shown();
}

}  // namespace

std::optional<ScreenState> StartScreen() {
  return Run(nullptr, kStartShotNs);
}

std::optional<ScreenState> FirstPageScreen() {
  return Run([](std::uint64_t pages, std::uint64_t quiet_ns) -> std::optional<std::uint64_t> {
    if (pages < 1) return std::nullopt;
    return quiet_ns + kAfterPageNs;
  });
}

}  // namespace velk
