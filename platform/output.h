// Standard output. When it is the console the program draws through the Display instead; when it
// is redirected, screen text and the failure report go here as plain bytes. Writes are gathered
// and leave at Flush, which the program makes before it waits, reads a key or ends.
#pragma once

#include <string_view>

namespace velk {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual bool IsConsole() const = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
};

}  // namespace velk
