// velkd's line port (--line-port): a TCP listener whose clients (peer monitors that reach a
// receiver through a network serial server) are lent the receiver's line as a raw byte stream,
// one at a time. Neither the listener nor a client ever waits: Accept hands over a client that
// has connected, or none; a client's Read and Write move what they can now. A client that has
// closed its side, or whose connection failed, reads and writes as gone; it is closed by
// destroying it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/line_device.h"

namespace velk {

class PortClient {
 public:
  virtual ~PortClient() = default;
  virtual LineTransfer Read(std::span<std::uint8_t> into) = 0;
  virtual LineTransfer Write(std::span<const std::uint8_t> bytes) = 0;
  // Where it comes from: "127.0.0.1:40312", "[::1]:40312".
  virtual std::string Peer() const = 0;
  // The descriptor a Linux host waits on; -1 on a machine without descriptors.
  virtual int WaitHandle() const { return -1; }
};

class LinePort {
 public:
  virtual ~LinePort() = default;
  // A client that has connected; null when none waits.
  virtual std::unique_ptr<PortClient> Accept() = 0;
  // Where it listens: "127.0.0.1:9731".
  virtual std::string Address() const = 0;
  virtual int WaitHandle() const { return -1; }
};

}  // namespace velk
