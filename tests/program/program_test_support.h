// Whole-program runs on the simulated machine: a fixture that owns the machine, runs the
// program once and offers the screen and the line in readable form.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/program.h"
#include "platform/sim/sim_machine.h"
#include "platform/ticks.h"

namespace velk::testing {

inline constexpr std::uint64_t kMs = 1'000'000;
inline constexpr std::uint64_t kSecond = 1'000'000'000;

class ProgramRun : public ::testing::Test {
 protected:
  sim::SimMachine machine;
  std::optional<Program> program;
  int status = -1;

  void SetUp() override { machine.PutSettings("1", "9600", "3", "0", "GPS"); }

  int Run() {
    program.emplace(platform_);
    status = program->Run();
    return status;
  }

  const ScreenState& Screen() const { return program->console().Screen(); }

  // Row `row` of the screen as text, trailing blanks removed.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= ScreenState::kColumns; ++column) {
      text += static_cast<char>(Screen().At(row, column).character);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::string Sent() { return machine.serial.Port(1).SentText(); }

  // The ticks (since the start) at which each byte equal to `byte` went out.
  std::vector<std::uint64_t> TicksOf(char byte) {
    std::vector<std::uint64_t> ticks;
    for (const sim::SentByte& sent : machine.serial.Port(1).Sent()) {
      if (sent.byte == static_cast<std::uint8_t>(byte)) ticks.push_back(sent.tick);
    }
    return ticks;
  }

 private:
  Platform platform_ = machine.platform();
};

}  // namespace velk::testing
