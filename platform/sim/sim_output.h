// The simulated standard output: the console, or a redirected output whose bytes are kept.
#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"

namespace velk::sim {

class SimOutput final : public StandardOutput {
 public:
  void SetConsole(bool console) { console_ = console; }

  bool IsConsole() const override { return console_; }
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  void Flush() override { ++flushes_; }

  const std::string& Bytes() const { return bytes_; }
  int Flushes() const { return flushes_; }

 private:
  bool console_ = true;
  std::string bytes_;
  int flushes_ = 0;
};

}  // namespace velk::sim
