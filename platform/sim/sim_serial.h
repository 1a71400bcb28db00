// The simulated serial ports, on the simulated clock. Each of the two ports is a SimSerialLine:
// on the machine's side, whether the port is there and what taking it gives, and what the
// program did with it (the speed set, DTR and RTS, every byte written with the moment it was
// handed over); on the receiver's side, a script of bytes sent at chosen moments, a line error,
// a hang-up. Read delivers what the script has sent by the clock's now, never waiting.
//
// Typical use with the simulated host:
//   SimSerialDevices serial(clock);
//   serial.Port(1).SetCondition(DeviceCondition::kTaken);
//   serial.Port(1).Deliver(NsOfTick(20), "+0.00E+000\r\n");
//   host.AddEventSource(SimHost::Source::kReceive, [&] { return serial.NextEventNs(); });
//
// The devices object must outlive every device it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device.h"
#include "platform/sim/sim_clock.h"

namespace velk::sim {

// A byte the program handed to the line, and when.
struct SentByte {
  std::uint8_t byte = 0;
  std::uint64_t ns = 0;
  std::uint64_t tick = 0;
};

class SimSerialLine {
 public:
  explicit SimSerialLine(SimClock& clock) : clock_(clock) {}
  SimSerialLine(const SimSerialLine&) = delete;
  SimSerialLine& operator=(const SimSerialLine&) = delete;

  // --- The machine ---
  // What taking the port gives: kTaken (the port is there), kUnavailable (the default: the
  // machine has no such port) or kDenied. A port already taken gives
  // kDenied, as a port held by another program does.
  void SetCondition(DeviceCondition condition) { condition_ = condition; }
  // How many bytes one Write takes at most (default: all). 0 is a stuck line that takes
  // nothing; only a host that moves time on by itself can wait on one.
  void SetWriteLimit(std::size_t bytes_per_call) { write_limit_ = bytes_per_call; }
  // The device does not hold the line's settings once set, as a USB adapter that cannot do the
  // speed or the character format.
  void RefuseLine() { refuses_line_ = true; }
  // Called for each byte written, after it has been recorded; it may move the clock on or
  // script a reply.
  void OnByteWritten(std::function<void(const SentByte&)> hook) { on_byte_ = std::move(hook); }

  // --- The receiver ---
  // Bytes sent at `at_ns`, delivered by the first Read once the clock has reached it, after
  // every byte scripted for an earlier or the same moment. Bytes due before the moment the
  // line is set are thrown away then, as input pending at open is on the real device.
  void Deliver(std::uint64_t at_ns, std::string_view bytes);
  // An overrun, framing error or break, reported by the first Read at or after `at_ns`.
  void LineErrorAt(std::uint64_t at_ns);
  // The device goes away at `at_ns`: bytes scripted before it are still delivered, then every
  // Read reports `gone` and Write takes nothing; bytes scripted after it never come.
  void HangUpAt(std::uint64_t at_ns);
  // The earliest scripted moment not yet delivered (a byte, a line error, the hang-up).
  std::optional<std::uint64_t> NextEventNs() const;

  // --- What the program did ---
  bool IsOpen() const { return open_; }
  bool WasGivenBack() const { return given_back_; }
  int Takes() const { return takes_; }
  unsigned Speed() const { return speed_; }  // 0 until the line is set
  bool LineSet() const { return speed_ != 0; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  std::size_t Reads() const { return reads_; }
  const std::vector<SentByte>& Sent() const { return sent_; }
  std::string SentText() const;
  bool HasGone() const { return gone_; }

 private:
  friend class SimSerialDevices;
  friend class SimSerialDevice;
  struct Scripted {
    std::uint64_t at_ns;
    std::uint8_t byte;
  };

  // The device's side.
  void Open();
  bool SetLine(unsigned bits_per_second);
  DeviceRead Read(std::uint8_t* into, std::size_t size);
  std::size_t Write(const std::uint8_t* bytes, std::size_t size);
  void GiveBack();
  bool HungUpByNow() const { return hang_up_ns_ && clock_.NowNs() >= *hang_up_ns_; }
  bool BeforeHangUp(std::uint64_t at_ns) const { return !hang_up_ns_ || at_ns < *hang_up_ns_; }

  SimClock& clock_;
  DeviceCondition condition_ = DeviceCondition::kUnavailable;
  std::size_t write_limit_ = std::numeric_limits<std::size_t>::max();
  bool refuses_line_ = false;
  std::function<void(const SentByte&)> on_byte_;

  std::deque<Scripted> script_;             // in delivery order
  std::vector<std::uint64_t> line_errors_;  // not yet reported
  std::optional<std::uint64_t> hang_up_ns_;
  bool gone_ = false;

  bool open_ = false;
  bool given_back_ = false;
  int takes_ = 0;
  unsigned speed_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  std::size_t reads_ = 0;
  std::vector<SentByte> sent_;
};

class SimSerialDevices final : public SerialDevices {
 public:
  explicit SimSerialDevices(SimClock& clock) : port1_(clock), port2_(clock) {}

  // Port 1 or 2 (any other number names port 1; taking it gives kUnavailable).
  SimSerialLine& Port(int port_number) { return port_number == 2 ? port2_ : port1_; }
  // The earliest scripted moment of either port, for the host's waits.
  std::optional<std::uint64_t> NextEventNs() const;

  std::unique_ptr<SerialDevice> Take(int port_number, DeviceCondition& condition) override;

 private:
  SimSerialLine port1_;
  SimSerialLine port2_;
};

}  // namespace velk::sim
