#include "serial/serial_port.h"

#include <algorithm>
#include <array>
#include <span>

#include "failure/failure.h"
#include "serial/port_open_text.h"

namespace velk {
namespace {

// One call of the background side reads at most this many chunks, 4 KB: over two seconds of
// the fastest line, so a quiet pass costs one read and a flood cannot keep it busy for ever.
constexpr std::size_t kReadChunk = 512;
constexpr int kReadsPerService = 8;

// A character on the line: start bit, 8 data bits, stop bit.
constexpr std::uint64_t kBitsPerCharacter = 10;
// What ClosePort allows beyond the time the queued bytes need on the line.
constexpr std::uint64_t kCloseGraceNs = 1'000'000'000;

constexpr std::uint64_t LineTimeNs(std::size_t bytes, unsigned bits_per_second) {
  if (bits_per_second == 0) return 0;
  return static_cast<std::uint64_t>(bytes) * kBitsPerCharacter * 1'000'000'000ULL / bits_per_second;
}

std::span<const std::uint8_t> BytesOf(const Text& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

SerialPort::SerialPort(SerialDevices& devices, Host& host) : devices_(devices), host_(host) {}

SerialPort::~SerialPort() {
  if (IsOpen()) GiveBack();
}

void SerialPort::OpenPort(const Text& PortText, const Text& BaudText) {
  if (IsOpen()) ClosePort();  // the program opens it once; a second open starts afresh

  const Text PortOpenText = BuildPortOpenText(PortText, BaudText);
  const PortOpenFields fields = ParsePortOpenText(PortOpenText);

  // ReceiveBuffer and TransmitBuffer are fixed parts of the port, so reserving them
  // (kOpenPortBuffers, "Out of memory") cannot fail here.

  DeviceCondition condition = DeviceCondition::kUnavailable;
  std::unique_ptr<SerialDevice> device = devices_.Take(fields.port, condition);
  if (device == nullptr) {
    if (condition == DeviceCondition::kDenied) {
      Raise(kPermissionDenied, location::kOpenPortTake);
    }
    Raise(kDeviceUnavailable, location::kOpenPortLookUp);
  }

  ReceiveBuffer.Clear();
  device_drained_ = false;
  TransmitBuffer.Clear();
  ReceiveOverflow = false;
  LineError = false;
  gone_ = false;

  if (!IsLineSpeed(fields.speed)) {
    device.reset();  // given back as it was found: its line was never set
    Raise(kBadFileName, location::kOpenPortSpeed);
  }
  if (!device->SetLine(fields.speed)) {
    device.reset();  // given back as it was found
    Raise(kDeviceIoError, location::kOpenPortSpeed);
  }
  device_ = std::move(device);
  LineSpeed_ = fields.speed;
  last_receive_ns_ = host_.NowNs();
  host_.SetBackground(this);
}

std::int32_t SerialPort::BytesWaiting() {
  if (ReceiveBuffer.Empty()) {
    if (device_drained_) {
      // The last look brought all the device had, and the program has taken it: another look
      // before the host's next wait would only find the line empty, and would delay drawing
      // what came. Bytes that arrive meanwhile end that wait at once.
      Transmit();
    } else {
      Service(true);
    }
  }
  return static_cast<std::int32_t>(ReceiveBuffer.Count());
}

Text SerialPort::ReadPortByte() {
  if (LineError) {
    LineError = false;
    ReceiveOverflow = false;
    Raise(kDeviceIoError, location::kReadPortByte);
  }
  if (ReceiveOverflow) {
    ReceiveOverflow = false;
    Raise(kCommunicationBufferOverflow, location::kReadPortByte);
  }
  while (ReceiveBuffer.Empty()) {
    // No byte can come from a device that is not there: waiting would never end.
    if (!IsOpen() || gone_) Raise(kDeviceIoError, location::kReadPortByte);
    host_.Wait(WaitRequest{.until_ns = std::nullopt, .receive = true});
    if (ReceiveBuffer.Empty()) Service(true);
  }
  return Text(1, static_cast<char>(ReceiveBuffer.Pop()));
}

void SerialPort::WritePort(const Text& text) {
  std::span<const std::uint8_t> rest = BytesOf(text);
  while (!rest.empty()) {
    if (!IsOpen() || gone_) return;  // nothing leaves a line that has gone
    Transmit();
    if (!TransmitterBusy()) {
      // Bytes go to the device at once, as far as it takes them.
      const std::size_t taken = std::min(device_->Write(rest), rest.size());
      rest = rest.subspan(taken);
    }
    while (!rest.empty() && TransmitBuffer.Push(rest.front())) rest = rest.subspan(1);
    if (rest.empty()) return;

    // 512 bytes are queued: wait until the device has taken some.
    Service(true);  // a device that has gone says so here, and its queue is dropped
    if (TransmitBuffer.Full() && !gone_) {
      if (host_.EndRequested()) return;
      host_.Wait(WaitRequest{.until_ns = std::nullopt, .transmit_room = true});
    }
  }
}

void SerialPort::ClosePort() {
  if (!IsOpen()) return;
  if (!TransmitBuffer.Empty()) {
    const std::uint64_t deadline =
        host_.NowNs() + LineTimeNs(TransmitBuffer.Count(), LineSpeed_) + kCloseGraceNs;
    for (;;) {
      Service(true);
      if (TransmitBuffer.Empty() || gone_) break;
      if (host_.EndRequested() || host_.NowNs() >= deadline) break;
      host_.Wait(WaitRequest{.until_ns = deadline, .transmit_room = true});
    }
  }
  GiveBack();
}

void SerialPort::Service(bool taking) {
  Receive(taking);
  Transmit();
}

std::size_t SerialPort::ArrivedSince(std::uint64_t then_ns, std::uint64_t now_ns) const {
  if (now_ns <= then_ns || LineSpeed_ == 0) return 0;
  // Whole characters begun since then, counting a begun one: at least one byte per look.
  const unsigned __int128 bits = static_cast<unsigned __int128>(now_ns - then_ns) * LineSpeed_;
  const unsigned __int128 per_byte =
      static_cast<unsigned __int128>(kBitsPerCharacter) * 1'000'000'000ULL;
  const unsigned __int128 bytes = (bits + per_byte - 1) / per_byte;
  return static_cast<std::size_t>(
      std::min<unsigned __int128>(bytes, kReadChunk * kReadsPerService));
}

void SerialPort::Receive(bool taking) {
  device_drained_ = false;
  if (!IsOpen() || gone_) return;
  const std::uint64_t now = host_.NowNs();
  // What the line could have carried since the last look: a device that brings no more keeps
  // the line's pace, and cannot have more a few microseconds later.
  const std::size_t line_pace = ArrivedSince(last_receive_ns_, now);
  std::size_t brought = 0;
  std::size_t allowance = ReceiveBuffer.Room();
  if (!taking) {
    // Once the ring is full every further byte is lost anyway: take what the device has (within
    // the bound of one call) rather than a byte per wake-up, which would spin.
    allowance = ReceiveBuffer.Full() ? kReadChunk * kReadsPerService : allowance + line_pace;
  }
  last_receive_ns_ = now;
  std::array<std::uint8_t, kReadChunk> chunk;
  for (int pass = 0; pass < kReadsPerService && allowance > 0; ++pass) {
    const std::size_t ask = std::min(allowance, chunk.size());
    const DeviceRead read = device_->Read(std::span<std::uint8_t>(chunk.data(), ask));
    const std::size_t count = std::min(read.count, ask);
    allowance -= count;
    brought += count;
    for (std::size_t i = 0; i < count; ++i) Store(chunk[i]);
    if (read.line_error) LineError = true;
    if (read.gone) {
      DeviceGone();
      return;
    }
    if (count < ask) {
      // The device has nothing more for now. When this look brought bytes at the line's pace,
      // BytesWaiting does not look again until the host has waited (and looked) again. A device
      // faster than the line (a pseudo-terminal, a USB adapter's burst) is looked at again at
      // once: what came meanwhile joins the same frame.
      device_drained_ = brought > 0 && brought <= line_pace;
      return;
    }
  }
}

void SerialPort::Transmit() {
  while (IsOpen() && !gone_ && TransmitterBusy()) {
    const std::span<const std::uint8_t> front = TransmitBuffer.Front();
    const std::size_t taken = std::min(device_->Write(front), front.size());
    TransmitBuffer.Drop(taken);
    if (taken < front.size()) return;  // the device is full for now
  }
}

void SerialPort::Store(std::uint8_t byte) {
  if (!ReceiveBuffer.Push(byte)) ReceiveOverflow = true;  // the byte is lost
}

void SerialPort::DeviceGone() {
  // As a UART reports a break: a 0 byte that comes with the line error, so that the main loop,
  // which reads only while bytes wait, reaches the report.
  Store(0);
  LineError = true;
  gone_ = true;
  TransmitBuffer.Clear();
}

void SerialPort::GiveBack() {
  host_.SetBackground(nullptr);
  device_.reset();
  ReceiveBuffer.Clear();
  TransmitBuffer.Clear();
  ReceiveOverflow = false;
  LineError = false;
  gone_ = false;
  LineSpeed_ = 0;
}

}  // namespace velk
