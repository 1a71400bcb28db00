/*
 * Sends a command as one-byte writes, spacing each character from the next byte by both a step
 * count and the host's clock.
 */
#include "serial/send_command.h"

#include "serial/serial_port.h"

namespace velk {
namespace {

// One pause: the counted steps, then whatever of the least pause time is left.
void Pause(StepBoundary& steps, Host& host, std::uint64_t until_ns) {
  for (float PauseCounter = 1; PauseCounter <= CharDelayCount; PauseCounter += 1) {
    steps.PollCheck();
  }
  while (host.NowNs() < until_ns) host.Wait(WaitRequest{.until_ns = until_ns});
}

}  // namespace

void SendCommand(const Text& CommandText, SerialPort& port, StepBoundary& steps, Host& host) {
  steps.PollCheck();
  const auto CommandLength = static_cast<float>(CommandText.size());
  steps.PollCheck();
  // A closed port has speed 0, which gives 0 ns here and leaves only the counted steps.
  const std::uint64_t pause_ns = MinimumPauseNs(port.LineSpeed());
  for (float CharIndex = 1; CharIndex <= CommandLength; CharIndex += 1) {
    steps.PollCheck();
    const auto position = static_cast<std::size_t>(CharIndex) - 1;
    port.WritePort(CommandText.substr(position, 1));
    // Read after the write returns, so time spent waiting for queue room does not shorten the
    // pause.
    const std::uint64_t written_ns = host.NowNs();
    steps.PollCheck();
    Pause(steps, host, written_ns + pause_ns);
    steps.PollCheck();
  }
  steps.PollCheck();
  port.WritePort("\r");
  steps.PollCheck();
}

}  // namespace velk
