// The serial device under the port: taken (looked up, opened, locked) by port number, set to the
// fixed line at one of the eleven speeds, read and written without ever waiting, and given back
// as it was found when destroyed. The 512-byte buffers and their flags belong to the port, not
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velk {

enum class DeviceCondition {
  kTaken,        // the device is ours
  kUnavailable,  // the machine has no such port
  kDenied,       // not allowed, or another program holds the port
};

struct DeviceRead {
  std::size_t count = 0;    // bytes stored into the buffer given
  bool line_error = false;  // an overrun, a framing error or a break since the last read
  bool gone = false;        // the device has gone away (hang-up, unplugged); it stays gone
};

class SerialDevice {
 public:
  // Gives the device back: bounded drain of queued output, DTR and RTS off, the original line
  // settings restored, unlocked, closed.
  virtual ~SerialDevice() = default;
  // Raw 8 data bits, no parity, 1 stop bit, no flow control, at `bits_per_second`; DTR on,
  // RTS off; input already pending is discarded. False when the device does not hold those
  // settings once set (it refuses the speed or the character format): the line is then as it
  // was found, and the device must not be used.
  [[nodiscard]] virtual bool SetLine(unsigned bits_per_second) = 0;
  // Received bytes, without waiting.
  virtual DeviceRead Read(std::span<std::uint8_t> into) = 0;
  // Hands bytes to the line without waiting; returns how many were taken.
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;
};

class SerialDevices {
 public:
  virtual ~SerialDevices() = default;
  // Looks port `port_number` (1 or 2) up and takes it. Null with the condition on failure.
  virtual std::unique_ptr<SerialDevice> Take(int port_number, DeviceCondition& condition) = 0;
};

}  // namespace velk
