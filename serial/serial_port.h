// SerialPort: the program's one serial port to the receiver, with its 512-byte ReceiveBuffer
// and TransmitBuffer, the ReceiveOverflow and LineError flags, and the background side that
// fills and empties them (what the UART interrupt did on the machine the program was made for).
//
// OpenPort reads the port-open text, takes the device and sets the fixed line; every failure
// raises (see OpenPort). BytesWaiting never waits and never fails. ReadPortByte reports a line
// error, then an overflow, before it delivers any further byte. WritePort hands bytes over
// unchanged and waits only while 512 bytes are queued. ClosePort hands every queued byte to
// the device, within a bound, and gives the device back.
//
// The background side (Service) runs whenever the host wakes and whenever BytesWaiting finds
// the ring empty, except after a look that emptied the device of bytes that came at the line's
// pace (no more than the line could have carried since the look before): until the host's next
// wake-up, BytesWaiting does not look again, so that what came is drawn without another read
// of the line. A wait ends at once on bytes that arrived since. While
// the program is taking received bytes (waiting for them, or reading them), only what the ring has
// room for is taken from the device: the rest is still on its way. While the program is held doing
// something else (a poll's paced send, a redirected key read), bytes arrive behind its back at the
// line's speed: as many as the line could have carried since the last look are taken, and a byte
// that finds 512 waiting is lost and sets ReceiveOverflow. So a device that delivers faster than a
// real line (a pseudo-terminal, a USB adapter's bursts) never loses bytes the program would have
// read in time. A line error sets LineError. A device that has gone away (hang-up, unplugged) is
// stored as a UART reports a break: a 0 byte with LineError, so that the next ReadPortByte says
// "Device I/O error"; it is never read or written again.
//
// While the program has been asked to end (a signal), WritePort and ClosePort do not wait for
// the device to take bytes: the host's waits return at once then, and waiting would only spin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/text.h"
#include "platform/host.h"
#include "platform/serial_device.h"
#include "serial/byte_ring.h"

namespace velk {

inline constexpr std::size_t kReceiveBufferSize = 512;
inline constexpr std::size_t kTransmitBufferSize = 512;

class SerialPort final : public BackgroundWork {
 public:
  SerialPort(SerialDevices& devices, Host& host);
  // Gives the device back without waiting for queued bytes (ClosePort is the orderly way).
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // In order: the text; the device name and the fields ("Bad file name"); the buffers; the
  // port looked up ("Device unavailable") and taken ("Permission denied"); buffers emptied and
  // flags cleared; the speed one of the eleven, else the device is given back untouched and
  // "Bad file name"; the line set; the background side registered with the host.
  void OpenPort(const Text& PortText, const Text& BaudText);

  // Received bytes waiting, 0 to 512.
  std::int32_t BytesWaiting();

  // The oldest waiting byte as a one-byte text, after the flags: "Device I/O error" for a line
  // error (clearing both flags), else "Communication-buffer overflow". With nothing waiting it
  // waits for a byte, except on a device that has gone, which can send none ("Device I/O
  // error").
  Text ReadPortByte();

  // Every byte of `text`, in order, unchanged; returns once the last one is in the device or
  // in TransmitBuffer.
  void WritePort(const Text& text);

  // Hands the queued bytes to the device (giving up after the time they need at the line speed
  // plus one second) and gives the device back. Does nothing when the port is not open.
  void ClosePort();

  bool IsOpen() const { return device_ != nullptr; }
  // Bits per second of the open line; 0 when closed.
  unsigned LineSpeed() const { return LineSpeed_; }

  void Service(bool taking) override;

 private:
  // The device is still taking earlier bytes: while it is, written bytes join TransmitBuffer
  // behind them, so that the line keeps their order.
  bool TransmitterBusy() const { return !TransmitBuffer.Empty(); }
  void Receive(bool taking);
  // Bytes the line could have carried from `then_ns` to `now_ns`, a begun one counted.
  std::size_t ArrivedSince(std::uint64_t then_ns, std::uint64_t now_ns) const;
  void Transmit();
  void Store(std::uint8_t byte);
  void DeviceGone();
  void GiveBack();

  SerialDevices& devices_;
  Host& host_;
  std::unique_ptr<SerialDevice> device_;
  bool gone_ = false;
  bool device_drained_ = false;        // the last look emptied the device (see BytesWaiting)
  std::uint64_t last_receive_ns_ = 0;  // when the device was last read
  unsigned LineSpeed_ = 0;

  ByteRing<kReceiveBufferSize> ReceiveBuffer;
  bool ReceiveOverflow = false;
  bool LineError = false;
  ByteRing<kTransmitBufferSize> TransmitBuffer;
};

}  // namespace velk
