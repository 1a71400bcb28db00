// The Linux side of the line port: a TCP listener on a numeric address and its clients'
// sockets, all non-blocking. A client's socket takes no more than its kernel buffers hold; what
// does not fit waits with the recorder, which drops a client that reads nothing. Keep-alives
// find a client whose host went away without closing; Nagle is off, so that a reply's last
// bytes (the prompt) go at once.
#pragma once

#include <memory>
#include <string>

#include "platform/line_port.h"

namespace velk {

struct LinePortOpen {
  std::unique_ptr<LinePort> port;  // null when it could not be opened
  std::string error;               // why, as a line for the log
};

// `host`: numeric ("127.0.0.1", "::1"); `port` 0 asks the system for a free one.
LinePortOpen OpenLinuxLinePort(const std::string& host, int port, bool ipv6);

}  // namespace velk
