// velk-receiver's command line: long options only, "--name VALUE" or "--name=VALUE", checked in
// full before anything is opened, so that a mistake is reported and nothing is left behind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/receiver/line_frame.h"
#include "tools/receiver/models.h"
#include "tools/receiver/oscillator.h"
#include "tools/receiver/receiver_state.h"

namespace velk::receiver {

struct Options {
  std::optional<std::string> link_dir;
  std::string link_name = "COM1";
  Model model = Model::kZ3801A;
  std::optional<bool> echo;  // the model's habit when not given
  unsigned speed = 9600;     // bits per second until the monitor sets the line
  std::optional<std::string> script_path;
  std::optional<std::uint64_t> hangup_after_pages;
  std::optional<double> hangup_after_s;
  std::optional<double> flood_bytes_per_second;
  std::uint64_t seed = 1;
  std::optional<std::int64_t> start_utc;  // the system's time when not given
  std::optional<std::string> log_path;
  std::optional<std::string> sent_log_path;  // what went to the monitor, on the system clock
  // The receiver's scenario; times on its own clock, which runs `time_scale` times faster.
  Phase start_phase = Phase::kLocked;
  std::optional<double> antenna_off_s;
  std::optional<double> antenna_on_s;
  std::optional<double> silent_after_s;
  bool rolled_over = false;
  char leap_pending = '0';
  std::uint64_t cut_every_pages = 0;
  double time_scale = 1;
  // The receiver's time is the system clock's less this, to the nanosecond (its seconds, and so
  // its time codes, on the clock's seconds).
  std::optional<double> time_offset_s;
  LineFrame frame = k8N1;
  // The oscillator's truth, made when any of its options is given (its seed is --seed's).
  std::optional<OscillatorConfig> oscillator;
  bool exit_on_close = false;
  bool print_path = false;
  bool help = false;
};

struct OptionsParse {
  Options options;
  std::string error;  // empty when the command line is good
};

// `args` without the program name.
OptionsParse ParseOptions(std::span<const std::string_view> args);

std::string HelpText();

}  // namespace velk::receiver
