// The serial devices of a Linux machine. Port 1 is the path "COM1" in the directory given (the
// current one by default) when that name exists there, normally a symbolic link such as
// COM1 -> /dev/ttyUSB0, otherwise the first fallback path (/dev/ttyS0); port 2 likewise "COM2"
// or the second fallback (/dev/ttyS1).
//
// Taking a port: the path must lead to a character device that is a terminal. It is looked at
// before it is opened, so nothing but a character device is ever opened, and looked at again
// once open; anything else (missing, a dangling link, a regular file, a directory, a FIFO, a
// device that answers ENXIO, ENODEV or EIO) is kUnavailable and is never written to. It is
// opened with O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, so no modem line is waited for;
// EACCES, EPERM or EBUSY (a port set exclusive by another program) is kDenied, and
// so is a port that another program holds with flock(), which we take as LOCK_EX | LOCK_NB.
//
// The line: raw, 8 data bits, no parity, 1 stop bit, CLOCAL | CREAD, no hardware or software
// flow control, DTR raised, RTS lowered (a pseudo-terminal has no modem lines; that is not an
// error), input pending at open discarded. VMIN is 1 and VTIME 0: with O_NONBLOCK a read never
// waits, and only this way does a read of 0 bytes mean a hang-up rather than "nothing yet"
// (with VMIN 0 Linux returns 0 for an idle line). Line errors (framing, overrun, break, and
// bytes the driver's buffer lost) come from the TIOCGICOUNT counters where the driver has them.
// A read of 0 or EIO, or a write giving EIO, means the device has gone away; it then stays
// gone, and the watch callback is told -1 so that the host stops polling it.
//
// Giving it back (the device's destructor, on every path): queued output drained by polling
// TIOCOUTQ, for at most the time the queued bytes need at the line speed plus one second and
// never longer than one second without progress (tcdrain could block for ever on a stuck
// line); DTR and RTS off; the original line settings back; unlocked; closed. With a restore
// stack given, the line settings and modem lines are also put back on the emergency paths.
//
// With a FailureHint given, a port that cannot be taken for a reason the user can mend is noted
// there: a dangling link (with its target), a device the user may not open (with its group),
// a device another program holds (with that program, from its lock).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace velk {

class FailureHint;
class RestoreStack;

struct LinuxSerialPaths {
  std::string directory = ".";  // where COM1 and COM2 are looked for first
  std::string first_fallback = "/dev/ttyS0";
  std::string second_fallback = "/dev/ttyS1";
};

class LinuxSerialDevices final : public SerialDevices {
 public:
  // `watch` is called with the descriptor of a device once it is taken, and with -1 when it is
  // given back or has gone away, so that the host's waits include it.
  explicit LinuxSerialDevices(std::function<void(int fd)> watch, LinuxSerialPaths paths = {},
                              RestoreStack* restore = nullptr, FailureHint* hint = nullptr);

  std::unique_ptr<SerialDevice> Take(int port_number, DeviceCondition& condition) override;

  // The path that port 1 or 2 resolves to now.
  std::string PathOf(int port_number) const;

 private:
  void NoteUnavailable(int port_number, const std::string& path) const;
  void NoteRefused(int port_number, const std::string& path, int error) const;
  void NoteHeld(int port_number, const std::string& path, const struct stat& device) const;

  std::function<void(int fd)> watch_;
  LinuxSerialPaths paths_;
  RestoreStack* restore_;
  FailureHint* hint_;
};

}  // namespace velk
