// velkd's line to the receiver: a serial device opened by path at a speed and a character format,
// read and written without ever waiting. The path is looked up again at every open (a
// /dev/serial/by-id link then finds the adapter under whatever ttyUSB name it came back as). A
// device that hangs up or is unplugged reads and writes as gone; the owner closes it (by
// destroying it) and opens the path again later. While it is away, a DeviceWatch on its path says
// when it is back, so that it is opened again at once rather than at the next try of a backoff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velk {

enum class Parity { kNone, kOdd, kEven };

// The character format on the line: 8N1, 7O1, 7E1, 7N2, 8N2.
struct LineFormat {
  int data_bits = 8;
  Parity parity = Parity::kNone;
  int stop_bits = 1;
  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

struct LineRequest {
  std::string path;
  unsigned speed = 9600;
  LineFormat format;
};

struct LineTransfer {
  std::size_t count = 0;  // bytes read or written; 0 when nothing could be moved now
  bool gone = false;      // hung up, unplugged: this device will never work again
  // A read's bytes: the realtime and monotonic clocks as the read returned them (the time a
  // reply's first byte came, for the time service). 0 on a write.
  std::int64_t utc_ns = 0;
  std::uint64_t monotonic_ns = 0;
};

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  virtual LineTransfer Read(std::span<std::uint8_t> into) = 0;
  virtual LineTransfer Write(std::span<const std::uint8_t> bytes) = 0;
  // The descriptor a Linux host waits on; -1 on a machine without descriptors.
  virtual int WaitHandle() const { return -1; }
};

struct LineOpen {
  std::unique_ptr<LineDevice> device;  // null when the open failed
  std::string error;                   // why, in a few words ("no such device", ...)
};

// A watch on a device path while the device is away (unplugged, its link gone). It wakes a wait
// when something changes on the way to the path and tells when the path names something again.
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
  // True when the path has appeared since the last call (created, moved in, its attributes set
  // by the device manager); false for changes elsewhere and while it is still absent.
  virtual bool TakeAppeared() = 0;
  // The descriptor a Linux host waits on; -1 on a machine without descriptors.
  virtual int WaitHandle() const { return -1; }
};

class LineOpener {
 public:
  virtual ~LineOpener() = default;
  virtual LineOpen Open(const LineRequest& request) = 0;
  // A watch for `path` coming back; null where the machine cannot watch it (then only the
  // backoff's tries find it).
  virtual std::unique_ptr<DeviceWatch> Watch(const std::string& path) = 0;
};

}  // namespace velk
