// Notice of other programs opening and closing the line: an inotify watch on the slave's path
// (IN_OPEN, IN_CLOSE). A close is only a hint, since the watch cannot count openers (the kernel
// merges like events); the event loop then asks the pseudo-terminal whether anyone still holds
// the line. Without inotify the watch is simply absent and the simulator runs until signalled.
#pragma once

#include <string>

#include "platform/tty/unique_fd.h"

namespace velk::receiver {

class LineWatch {
 public:
  explicit LineWatch(const std::string& path);

  // The descriptor to poll for reading; -1 when there is no watch.
  int Fd() const { return fd_.Get(); }
  struct Seen {
    bool opened = false;
    bool closed = false;
  };
  // Takes the waiting events: whether any was an open, any a close.
  Seen Take();
  bool TakeCloses() { return Take().closed; }

 private:
  UniqueFd fd_;
};

}  // namespace velk::receiver
