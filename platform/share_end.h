// velkd's end of the shared line: a pseudo-terminal whose other side velk opens as its port
// (a link COM1 or COM2 in the share folder). Bytes velk writes are read here, bytes written here
// reach velk; neither ever waits. Whether velk holds the line is learnt from notices (an open or
// a close of the other side, velk's bytes) and confirmed by Held. The speed velk set on its side
// can be read; the character format is velkd's business (its own line keeps the receiver's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/line_device.h"

namespace velk {

class ShareEnd {
 public:
  virtual ~ShareEnd() = default;
  // Bytes velk wrote; count 0 when there are none (never gone: the end lives as long as velkd).
  virtual LineTransfer Read(std::span<std::uint8_t> into) = 0;
  // Bytes for velk; count 0 when its side takes none now.
  virtual LineTransfer Write(std::span<const std::uint8_t> bytes) = 0;
  // Something happened on the other side since the last call (opened, closed): look at Held.
  virtual bool TakeNotice() = 0;
  // Whether another program holds the other side now.
  virtual bool Held() = 0;
  // The speed set on the other side, in bits per second; none when it cannot be told.
  virtual std::optional<unsigned> Speed() const = 0;
  // The descriptors a Linux host waits on (-1 on a machine without them): the end's own, and
  // one that becomes readable with a notice.
  virtual int WaitHandle() const { return -1; }
  virtual int NoticeHandle() const { return -1; }
  // Where velk finds it ("/run/velk/COM1").
  virtual std::string Path() const = 0;
  // Whether `device` reaches this very line: its path, or on a machine with other names for a
  // device (links, the pseudo-terminal's own path) any of them.
  virtual bool IsDevice(const std::string& device) const { return device == Path(); }
};

}  // namespace velk
