#include "tools/receiver/options.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/tty/line_speed.h"
#include "tools/receiver/civil_time.h"

namespace velk::receiver {
namespace {

enum class Key {
  kLink,
  kName,
  kModel,
  kEcho,
  kNoEcho,
  kSpeed,
  kScript,
  kHangupAfterPages,
  kHangupAfter,
  kFlood,
  kSeed,
  kStartTime,
  kLog,
  kSentLog,
  kStartState,
  kAntennaOff,
  kAntennaOn,
  kRollover,
  kLeapSecond,
  kCutPages,
  kSilentAfter,
  kTimeScale,
  kTimeOffset,
  kFrame,
  kAgeing,
  kWhitePm,
  kFlickerPm,
  kTemperatureSwing,
  kEfcScale,
  kHoldoverOffset,
  kExitOnClose,
  kPrintPath,
  kHelp,
};

struct OptionEntry {
  std::string_view name;
  Key key;
  std::string_view value;  // what the value is called; empty for a flag
  std::string_view help;
};

constexpr auto kOptionEntrys = std::to_array<OptionEntry>({
    {"link", Key::kLink, "DIR", "make the symbolic link DIR/COM1 to the line (removed at exit)"},
    {"name", Key::kName, "NAME", "the link's name instead of COM1"},
    {"model", Key::kModel, "MODEL", "behave as a z3801a, z3805a or 58503a does (see MODELS below)"},
    {"echo", Key::kEcho, "", "echo received characters (the model's habit otherwise)"},
    {"no-echo", Key::kNoEcho, "", "do not echo received characters"},
    {"speed", Key::kSpeed, "BPS", "line speed assumed until the monitor sets one (9600)"},
    {"script", Key::kScript, "FILE", "timed extra actions (see SCRIPT below)"},
    {"hangup-after-pages", Key::kHangupAfterPages, "N",
     "hang up (close the line) in the middle of the Nth status page"},
    {"hangup-after", Key::kHangupAfter, "SECONDS", "hang up SECONDS (real time) after the start"},
    {"flood", Key::kFlood, "BYTES_PER_SECOND",
     "also send numbered CR LF lines at this rate, whatever the line speed"},
    {"seed", Key::kSeed, "N", "seed of the simulated sky and noise (1)"},
    {"start-time", Key::kStartTime, "YYYY-MM-DDTHH:MM:SS",
     "UTC shown on the page at the start (the system's time)"},
    {"log", Key::kLog, "FILE", "write every byte received from the monitor, with its time"},
    {"sent-log", Key::kSentLog, "FILE",
     "write every byte sent to the monitor, with the system clock's time of its write"},
    {"start-state", Key::kStartState, "STATE", "start in STATE (see STATES below; locked)"},
    {"antenna-off", Key::kAntennaOff, "SECONDS", "take the antenna away at SECONDS"},
    {"antenna-on", Key::kAntennaOn, "SECONDS", "give the antenna back at SECONDS"},
    {"rollover", Key::kRollover, "", "report dates 1024 GPS weeks back, as after a week rollover"},
    {"leap-second", Key::kLeapSecond, "+|-", "announce a leap second (one that never comes)"},
    {"cut-pages", Key::kCutPages, "N", "cut every Nth status page short, half-way through"},
    {"silent-after", Key::kSilentAfter, "SECONDS", "stop answering at SECONDS"},
    {"time-scale", Key::kTimeScale, "N",
     "run the receiver's clock N times faster than real time (1)"},
    {"time-offset", Key::kTimeOffset, "SECONDS",
     "the receiver's time is the system clock's less SECONDS (0), its seconds on the clock's"},
    {"frame", Key::kFrame, "FRAME",
     "the receiver's character frame: 8N1 (the default), 7O1, 7E1, 7N2"},
    {"ageing", Key::kAgeing, "PER_DAY",
     "the oscillator ages by PER_DAY of fractional frequency a day (e.g. 5e-11)"},
    {"white-pm", Key::kWhitePm, "SECONDS", "white phase noise on the 1 PPS reading, rms"},
    {"flicker-pm", Key::kFlickerPm, "SECONDS", "flicker phase noise on the 1 PPS reading, rms"},
    {"temperature-swing", Key::kTemperatureSwing, "FRACTION",
     "the day's temperature swings the frequency by FRACTION each way"},
    {"efc-hz-per-percent", Key::kEfcScale, "HZ",
     "the EFC's scale: hertz at 10 MHz per percent of its range (0.05)"},
    {"holdover-offset", Key::kHoldoverOffset, "FRACTION",
     "the frequency error the loop leaves when a holdover begins"},
    {"exit-on-close", Key::kExitOnClose, "",
     "end one second after the monitor has closed the line"},
    {"print-path", Key::kPrintPath, "", "print the line's path on standard output once ready"},
    {"help", Key::kHelp, "", "show this help and exit"},
});

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParsePositive(std::string_view text, double& value) {
  return ParseNumber(text, value) && std::isfinite(value) && value > 0 && value <= 1e9;
}

// Seconds from 0 to about 30 years, so that their nanoseconds stay in range.
bool ParseMoment(std::string_view text, std::optional<double>& value) {
  double seconds = 0;
  if (!ParseNumber(text, seconds) || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9) {
    return false;
  }
  value = seconds;
  return true;
}

// A fractional frequency (or its change a day): at most 1e-6 either way.
bool ParseFraction(std::string_view text, double& value) {
  return ParseNumber(text, value) && std::isfinite(value) && std::fabs(value) <= 1e-6;
}

// Phase noise: from 0 to a millisecond.
bool ParseNoise(std::string_view text, double& value) {
  return ParseNumber(text, value) && std::isfinite(value) && value >= 0 && value <= 1e-3;
}

// The oscillator's truth, made at its first option: the page's EFC sits about 12 % as the
// made-up one does.
OscillatorConfig& TruthOf(Options& o) {
  if (!o.oscillator) o.oscillator = OscillatorConfig{.centre_percent = 12};
  return *o.oscillator;
}

// Applies one option; an error text when its value is no good.
std::string Apply(const OptionEntry& entry, std::string_view value, Options& o) {
  const std::string bad = "--" + std::string(entry.name) + ": ";
  switch (entry.key) {
    case Key::kLink:
      if (value.empty()) return bad + "DIR is empty";
      o.link_dir = std::string(value);
      break;
    case Key::kName:
      if (value.empty() || value == "." || value == ".." ||
          value.find('/') != std::string_view::npos) {
        return bad + "NAME must be a plain file name";
      }
      o.link_name = std::string(value);
      break;
    case Key::kModel: {
      const auto model = ModelFromName(value);
      if (!model) return bad + "MODEL must be z3801a, z3805a or 58503a";
      o.model = *model;
      break;
    }
    case Key::kEcho:
      o.echo = true;
      break;
    case Key::kNoEcho:
      o.echo = false;
      break;
    case Key::kSpeed:
      if (!ParseNumber(value, o.speed) || !tty::SpeedCode(o.speed)) {
        return bad + "not a line speed this system offers (e.g. 1200, 9600, 19200)";
      }
      break;
    case Key::kScript:
      o.script_path = std::string(value);
      break;
    case Key::kHangupAfterPages: {
      std::uint64_t pages = 0;
      if (!ParseNumber(value, pages) || pages == 0) return bad + "N must be a whole number from 1";
      o.hangup_after_pages = pages;
      break;
    }
    case Key::kHangupAfter: {
      double seconds = 0;
      if (!ParseNumber(value, seconds) || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9) {
        return bad + "SECONDS must be a number from 0";
      }
      o.hangup_after_s = seconds;
      break;
    }
    case Key::kFlood: {
      double rate = 0;
      if (!ParsePositive(value, rate)) return bad + "BYTES_PER_SECOND must be above 0";
      o.flood_bytes_per_second = rate;
      break;
    }
    case Key::kSeed:
      if (!ParseNumber(value, o.seed)) return bad + "N must be a whole number";
      break;
    case Key::kStartTime:
      o.start_utc = ParseUtc(value);
      if (!o.start_utc) return bad + "expected a UTC time as YYYY-MM-DDTHH:MM:SS";
      break;
    case Key::kLog:
      o.log_path = std::string(value);
      break;
    case Key::kSentLog:
      o.sent_log_path = std::string(value);
      break;
    case Key::kStartState: {
      const auto phase = PhaseFromName(value);
      if (!phase) {
        return bad +
               "STATE must be warming, power-up, acquiring, stabilising, locked, holdover "
               "or recovery";
      }
      o.start_phase = *phase;
      break;
    }
    case Key::kAntennaOff:
      if (!ParseMoment(value, o.antenna_off_s)) return bad + "SECONDS must be a number from 0";
      break;
    case Key::kAntennaOn:
      if (!ParseMoment(value, o.antenna_on_s)) return bad + "SECONDS must be a number from 0";
      break;
    case Key::kSilentAfter:
      if (!ParseMoment(value, o.silent_after_s)) return bad + "SECONDS must be a number from 0";
      break;
    case Key::kRollover:
      o.rolled_over = true;
      break;
    case Key::kLeapSecond:
      if (value != "+" && value != "-") return bad + "give + (a second inserted) or -";
      o.leap_pending = value.front();
      break;
    case Key::kCutPages:
      if (!ParseNumber(value, o.cut_every_pages) || o.cut_every_pages == 0) {
        return bad + "N must be a whole number from 1";
      }
      break;
    case Key::kTimeScale:
      if (!ParsePositive(value, o.time_scale)) return bad + "N must be a number above 0";
      break;
    case Key::kTimeOffset: {
      double seconds = 0;
      if (!ParseNumber(value, seconds) || !std::isfinite(seconds) || std::abs(seconds) > 1e6) {
        return bad + "SECONDS must be a number from -1000000 to 1000000";
      }
      o.time_offset_s = seconds;
      break;
    }
    case Key::kFrame: {
      const auto frame = ParseFrame(value);
      if (!frame) return bad + "FRAME must be 8N1, 7O1, 7E1 or 7N2";
      o.frame = *frame;
      break;
    }
    case Key::kAgeing:
      if (!ParseFraction(value, TruthOf(o).ageing_per_day)) {
        return bad + "PER_DAY must be a number from -1e-6 to 1e-6";
      }
      break;
    case Key::kWhitePm:
      if (!ParseNoise(value, TruthOf(o).white_pm_s)) {
        return bad + "SECONDS must be a number from 0 to 1e-3";
      }
      break;
    case Key::kFlickerPm:
      if (!ParseNoise(value, TruthOf(o).flicker_pm_s)) {
        return bad + "SECONDS must be a number from 0 to 1e-3";
      }
      break;
    case Key::kTemperatureSwing: {
      double& swing = TruthOf(o).swing;
      if (!ParseFraction(value, swing) || swing < 0) {
        return bad + "FRACTION must be a number from 0 to 1e-6";
      }
      break;
    }
    case Key::kEfcScale: {
      double& scale = TruthOf(o).hz_per_percent;
      if (!ParseNumber(value, scale) || !std::isfinite(scale) || scale <= 0 || scale > 100) {
        return bad + "HZ must be a number above 0, at most 100";
      }
      break;
    }
    case Key::kHoldoverOffset:
      if (!ParseFraction(value, TruthOf(o).holdover_offset)) {
        return bad + "FRACTION must be a number from -1e-6 to 1e-6";
      }
      break;
    case Key::kExitOnClose:
      o.exit_on_close = true;
      break;
    case Key::kPrintPath:
      o.print_path = true;
      break;
    case Key::kHelp:
      o.help = true;
      break;
  }
  return {};
}

}  // namespace

OptionsParse ParseOptions(std::span<const std::string_view> args) {
  OptionsParse result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      result.error = "unexpected argument \"" + std::string(arg) + "\" (try --help)";
      return result;
    }
    arg.remove_prefix(2);
    std::optional<std::string_view> inline_value;
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      inline_value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const OptionEntry* entry = nullptr;
    for (const OptionEntry& candidate : kOptionEntrys) {
      if (candidate.name == arg) entry = &candidate;
    }
    if (entry == nullptr) {
      result.error = "unknown option --" + std::string(arg) + " (try --help)";
      return result;
    }
    std::string_view value;
    if (entry->value.empty()) {
      if (inline_value) {
        result.error = "--" + std::string(entry->name) + " takes no value";
        return result;
      }
    } else if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      result.error = "--" + std::string(entry->name) + " needs " + std::string(entry->value);
      return result;
    }
    result.error = Apply(*entry, value, result.options);
    if (!result.error.empty()) return result;
  }
  // The receiver's clock is then the system's, in real time.
  if (result.options.time_offset_s &&
      (result.options.start_utc || result.options.time_scale != 1)) {
    result.error = "--time-offset: not with --start-time or --time-scale";
  }
  return result;
}

std::string HelpText() {
  std::string text =
      "Usage: velk-receiver [OPTION]...\n"
      "Simulates an SCPI GPS receiver on a pseudo-terminal, for the velk monitor.\n"
      "It answers *CLS, *IDN?, :SYST:ERR? and :SYST:STAT? (a status page after half a\n"
      "second), echoes what it receives and prompts \"scpi > \" (\"E-nnn> \" while errors\n"
      "wait). Its bytes go no faster than the speed set on the line (10 bits a byte).\n"
      "It also answers the numeric queries :SYNC:TFOM? :SYNC:FFOM? :SYNC:TINT?\n"
      ":SYNC:HOLD:DUR? :SYNC:HOLD:TUNC:PRED? :SYNC:HOLD:TUNC:PRES? :DIAG:ROSC:EFC:REL?\n"
      ":DIAG:ROSC:EFC:ABS? :GPS:SAT:TRAC:COUN? :LED:ALAR? :LED:GPSL? :LED:HOLD?\n"
      ":GPS:REF:VAL? :PTIM:LEAP:ACC? :PTIM:TCOD? (after :PTIM:TCOD:FORM F2 in T2 form),\n"
      "from one state machine: warming, acquiring, stabilising, locked, holdover\n"
      "(antenna away), recovery. Given --seed and --start-time, its pages are the\n"
      "same on every run.\n"
      "It serves one session after another, and ends on SIGTERM, SIGINT or SIGHUP or\n"
      "at a planned hang-up (with --exit-on-close also a second after the monitor has\n"
      "closed the line). It removes its link on the way out.\n\n"
      "Options:\n";
  for (const OptionEntry& entry : kOptionEntrys) {
    // Appended piece by piece: g++ 12 at -O3 takes a one-character literal plus a temporary
    // string for an overlapping copy (-Wrestrict) and fails the build.
    std::string left = "  --";
    left += entry.name;
    if (!entry.value.empty()) {
      left += ' ';
      left += entry.value;
    }
    if (left.size() < 30) {
      left.resize(30, ' ');
    } else {
      left += '\n';
      left.append(30, ' ');
    }
    text += left;
    text += entry.help;
    text += '\n';
  }
  text +=
      "\nSTATES: warming (or power-up: the oven warming, 300 s), acquiring (satellites\n"
      "taken one by one, 120 s), stabilising (locked, TFOM falling, FFOM 1, 1200 s),\n"
      "locked; holdover (the antenna away: nothing tracked, FFOM 2, the error\n"
      "growing), recovery (the antenna back, 300 s), then locked again. Without the\n"
      "antenna before its first lock the receiver keeps acquiring. The survey starts\n"
      "at the first lock and takes 7200 s of tracking.\n"
      "\nMODELS: the receiver answers as that model's units do, byte for byte where\n"
      "owners' captures show it (z3801a without --model):\n"
      "  z3801a   HEWLETT-PACKARD,Z3801A: echo on, the \"Satellite Status\" head, six\n"
      "           channels, a third group of satellites when many are not tracked\n"
      "  z3805a   SYMMETRICOM,Z3805A: echo off, its identity and a prompt sent when the\n"
      "           line is opened and the first command then lost (-362), C/N for the\n"
      "           signal, 27 lines when many satellites are listed, :SYNC:STAT?\n"
      "  58503a   HEWLETT-PACKARD,58503A: echo on, no :DIAG:ROSC:EFC:ABS?\n"
      "Each ends a command at CR, LF or CR LF, turns its echo off and on with\n"
      ":SYST:COMM:SER1:FDUP 0|1, sends the time code bare just before the 1 PPS it\n"
      "names, refuses :SYNC:TINT? while unlocked (E-230) and answers the queries\n"
      "monitors of the family ask, in both spellings where firmware differs. Pages\n"
      "are 23 lines but the Z3805A's longer one. The character frame is --frame's\n"
      "whatever the model.\n"
      "\nOSCILLATOR: given any of --ageing, --white-pm, --flicker-pm, --temperature-swing,\n"
      "--efc-hz-per-percent or --holdover-offset, the receiver's oscillator is that one:\n"
      "its frequency y(t) = ageing t/day + swing sin(2 pi t/day) from the start, the\n"
      "locked EFC the control that cancels it (about 12 %, falling as y rises), the\n"
      "locked 1 PPS reading its white and flicker phase noise alone, the present\n"
      "uncertainty in holdover its true time error (the EFC held, the holdover offset\n"
      "and the change of y since the holdover's start integrated) plus 50 ns, and the\n"
      "recovery's first readings that error being pulled in. Without them the EFC and\n"
      "the 1 PPS wander as waves of the seed.\n"
      "\nSCRIPT: one action a line; blank lines and lines starting with # are skipped.\n"
      "  at SECONDS send BYTES     queue BYTES for the line\n"
      "  at SECONDS mode PHASE     warming, acquiring, stabilising, locked, holdover,\n"
      "                            recovery\n"
      "  at SECONDS antenna off    take the antenna away (antenna on: give it back)\n"
      "  at SECONDS silent         stop answering (speak: answer again)\n"
      "SECONDS counts on the receiver's clock from the start (fractions allowed), as\n"
      "do the SECONDS of the options above (but --hangup-after counts real time).\n"
      "BYTES is the rest of the line after one blank, with C escapes: \\r \\n \\t \\e\n"
      "\\\\ \\\" \\xHH \\ooo (\\x20 for a blank at the end).\n"
      "Example:  at 12.5 send \\r\\nALARM: antenna open\\r\\n\n"
      "\nLOG: one line per read, \"SECONDS BYTES\", SECONDS since the start with six\n"
      "decimals, BYTES in the same escapes (CR as \\r, other control bytes as \\xHH).\n"
      "\nExit status: 0 after a signal, a hang-up or (--exit-on-close) the monitor's\n"
      "close; 1 when the line cannot be made or fails; 2 for a bad command line or\n"
      "script.\n";
  return text;
}

}  // namespace velk::receiver
