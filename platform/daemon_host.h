// velkd's host: its two clocks, the one place where it waits, and end requests. A wait returns
// when the time limit comes, when the line asked about can be read or written, when the shared
// line has bytes from velk, a notice, or room asked for, when the line port has a client waiting
// to be taken or a client has bytes (or has gone) or room asked for, when the watched device path
// changes, or when an end is requested (SIGTERM, SIGINT), whichever is first; it may return
// early, callers look again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/line_device.h"
#include "platform/line_port.h"
#include "platform/share_end.h"

namespace velk {

// The most line-port clients velkd keeps at once (the holder and those who wait their turn).
inline constexpr std::size_t kMaxPortClients = 6;

struct PortWatch {
  PortClient* client = nullptr;
  bool readable = false;  // return when it has bytes (or has gone)
  bool writable = false;  // return when it takes bytes
};

struct DaemonWait {
  std::optional<std::uint64_t> until_ns;  // on the monotonic clock; none: no time limit
  LineDevice* line = nullptr;             // the line to watch, if any
  bool readable = false;                  // return when the line has bytes (or has gone)
  bool writable = false;                  // return when the line takes bytes
  ShareEnd* share = nullptr;              // the shared line, always watched for velk's bytes
  bool share_writable = false;            // return when velk's side takes bytes
  DeviceWatch* device_watch = nullptr;    // the away device's path, watched for its return
  LinePort* port = nullptr;               // the line port, watched for clients to take
  std::array<PortWatch, kMaxPortClients> clients{};  // its clients (null ones are not watched)
};

class DaemonHost {
 public:
  virtual ~DaemonHost() = default;
  // Nanoseconds on the monotonic clock (never jumps; the schedule runs on it).
  virtual std::uint64_t NowNs() = 0;
  // Milliseconds since 1970-01-01 UTC (the time that records carry).
  virtual std::int64_t UtcMs() = 0;
  virtual void Wait(const DaemonWait& wait) = 0;
  virtual bool EndRequested() const = 0;
};

}  // namespace velk
