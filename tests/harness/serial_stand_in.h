// SerialStandIn: a pseudo-terminal pair standing in for the serial line to the receiver. Its
// slave side is linked as COM1 (or another name) in a directory, so that a program started in
// that directory opens it as its port; the test holds the other side and plays the receiver by
// hand: it reads what the program sends and writes the replies.
//
// The line starts raw (no echo, no translation), as a serial line would be. The slave is held
// open here as well, so its settings can be read after the program has closed the port.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tests/harness/pseudo_terminal.h"

namespace velk::harness {

class SerialStandIn {
 public:
  // Opens the pair and links its slave as `directory`/`name`; throws on failure.
  explicit SerialStandIn(const std::string& directory, std::string_view name = "COM1");
  ~SerialStandIn();  // removes the link
  SerialStandIn(const SerialStandIn&) = delete;
  SerialStandIn& operator=(const SerialStandIn&) = delete;

  const std::string& LinkPath() const { return link_path_; }
  const std::string& DevicePath() const { return pty_.slave_path; }

  // As the receiver: bytes to the program.
  void Write(std::string_view bytes);
  // Everything the program has sent so far (reading what is waiting first).
  const std::string& Received();
  // Waits until what the program has sent contains `expected`.
  bool WaitForReceived(std::string_view expected, std::chrono::milliseconds limit = kGenerousLimit);
  // Forgets what has been received so far (WaitForReceived then looks only at what follows).
  void ClearReceived();

  // The device's line settings as they are now.
  TerminalSettings LineSettings() const { return ReadTerminalSettings(pty_.slave.Get()); }
  void SetLineSettings(const TerminalSettings& settings) {
    WriteTerminalSettings(pty_.slave.Get(), settings);
  }

  // The receiver's side goes away, as when the cable is pulled: the program's reads fail.
  void HangUp();

 private:
  PseudoTerminal pty_;
  std::string link_path_;
  std::string received_;
};

}  // namespace velk::harness
