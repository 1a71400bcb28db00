// The receiver simulator on the simulated machine's serial line. Each byte the monitor writes
// reaches the receiver at the moment it is written; the receiver's answer (its echo, the status
// page, its prompt) is then worked out ahead, and every byte of it scripted onto the line at
// the moment the receiver's pacing at the line's speed gives it. Working ahead is exact here:
// until the next byte from the monitor, the receiver only drains what it has queued.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sim/sim_serial.h"
#include "tools/receiver/simulator.h"

namespace velk {

class ReceiverOnLine {
 public:
  // Called after each answer has been scripted: the status pages answered so far and the
  // moment the answer's last byte reaches the line.
  using Answered = std::function<void(std::uint64_t pages, std::uint64_t quiet_from_ns)>;

  ReceiverOnLine(sim::SimSerialLine& line, receiver::SimulatorConfig config, Answered answered);
  ReceiverOnLine(const ReceiverOnLine&) = delete;
  ReceiverOnLine& operator=(const ReceiverOnLine&) = delete;

 private:
  void Received(const sim::SentByte& sent);

  sim::SimSerialLine& line_;
  receiver::Simulator receiver_;
  Answered answered_;
  std::uint64_t receiver_now_ns_ = 0;
  std::uint64_t quiet_from_ns_ = 0;
};

}  // namespace velk
