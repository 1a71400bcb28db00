#include "recorder/port_gate.h"

#include <algorithm>
#include <array>
#include <utility>

#include "status/scpi_header.h"

namespace velk::recorder {
namespace {

constexpr std::string_view kBlanks = " \t";

// The queries velkd records, in SCPI notation (the short form is what velkd itself sends).
struct Spotted {
  std::string_view pattern;
  Query query;
};
constexpr auto kSpotted = std::to_array<Spotted>({
    {"SYNChronization:TFOMerit?", Query::kTfom},
    {"SYNChronization:FFOMerit?", Query::kFfom},
    {"SYNChronization:TINTerval?", Query::kTimeInterval},
    {"PTIMe:TINTerval?", Query::kTimeInterval},
    {"DIAGnostic:ROSCillator:EFControl:RELative?", Query::kEfcRelative},
    {"DIAGnostic:ROSCillator:EFControl?", Query::kEfcRelative},
    {"DIAGnostic:ROSCillator:EFControl:ABSolute?", Query::kEfcAbsolute},
    {"SYNChronization:HOLDover:DURation?", Query::kHoldDuration},
    {"ROSCillator:HOLDover:DURation?", Query::kHoldDuration},
    {"SYNChronization:HOLDover:TUNCertainty:PREDicted?", Query::kPredictedUncertainty},
    {"ROSCillator:HOLDover:TUNCertainty:PREDicted?", Query::kPredictedUncertainty},
    {"SYNChronization:HOLDover:TUNCertainty:PRESent?", Query::kPresentUncertainty},
    {"GPS:SATellite:TRACking:COUNt?", Query::kSatellitesTracked},
    {"LED:ALARm?", Query::kAlarmLamp},
    {"LED:GPSLock?", Query::kGpsLockLamp},
    {"LED:HOLDover?", Query::kHoldoverLamp},
    {"GPS:REFerence:VALid?", Query::kReferenceValid},
    {"PTIMe:LEAPsecond:ACCumulated?", Query::kLeapSeconds},
    {"PTIMe:TCODe?", Query::kTimeCode},
    {"SYSTem:STATus?", Query::kPage},
});

// The settings that change nothing of the reference: the error queue, the echo, the time code's
// form.
constexpr std::string_view kClear = "*CLS";
constexpr std::string_view kEcho = "SYSTem:COMMunicate:SERial1:FDUPlex";
constexpr auto kHarmless = std::to_array<std::string_view>({kClear, kEcho, "PTIMe:TCODe:FORMat"});
constexpr std::string_view kErrorQuery = "SYSTem:ERRor?";
constexpr std::string_view kNextErrorQuery = "SYSTem:ERRor:NEXT?";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view HeaderOf(std::string_view unit) {
  unit = Trimmed(unit);
  return unit.substr(0, unit.find_first_of(kBlanks));
}

std::string_view ParameterOf(std::string_view unit) {
  unit = Trimmed(unit);
  const std::size_t blank = unit.find_first_of(kBlanks);
  return blank == std::string_view::npos ? std::string_view() : Trimmed(unit.substr(blank));
}

bool Matches(std::string_view header, std::string_view pattern) {
  return status::ScpiHeaderMatches(header, pattern);
}

bool Printable(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u < 0x7F) || c == '\t';
  });
}

// The line as the receiver reads it: each BS or DEL takes back the character before it.
std::string Edited(std::string_view bytes) {
  std::string line;
  for (const char c : bytes) {
    if (c == '\b' || c == 0x7F) {
      if (!line.empty()) line.pop_back();
    } else {
      line.push_back(c);
    }
  }
  return line;
}

// A command quoted for the log: control bytes and bytes past ASCII as \xNN, at most 80 shown.
std::string Quoted(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (std::size_t i = 0; i < line.size() && i < 80; ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      quoted.push_back(line[i]);
    } else {
      quoted += "\\x";
      quoted.push_back(kHex[u >> 4]);
      quoted.push_back(kHex[u & 0xF]);
    }
  }
  if (line.size() > 80) quoted += "...";
  return quoted + "\"";
}

// "E-203> ": the prompt while the error queue holds `number` as its newest.
std::string ErrorPrompt(int number) {
  std::string prompt = "E";
  prompt += std::to_string(number);
  prompt += "> ";
  return prompt;
}

}  // namespace

std::optional<Query> SpottedQuery(std::string_view command) {
  const std::string_view unit = Trimmed(command);
  if (unit.find(';') != std::string_view::npos || !ParameterOf(unit).empty()) return std::nullopt;
  const std::string_view header = HeaderOf(unit);
  for (const Spotted& spotted : kSpotted) {
    if (Matches(header, spotted.pattern)) return spotted.query;
  }
  return std::nullopt;
}

PortGate::PortGate(bool writes, bool echo) : writes_(writes), echo_(echo) {}

std::size_t PortGate::Feed(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  for (const std::uint8_t byte : bytes) {
    if (Full()) break;
    ++taken;
    const bool after_cr = std::exchange(after_cr_, false);
    if (byte == '\n' && after_cr) continue;  // the LF of CR LF
    if (byte == '\r' || byte == '\n') {
      after_cr_ = byte == '\r';
      EndLine(static_cast<char>(byte));
      continue;
    }
    if (partial_.bytes.size() >= kMaxCommandBytes) {
      partial_.too_long = true;  // read on to its end, kept no longer
      continue;
    }
    partial_.bytes.push_back(static_cast<char>(byte));
  }
  return taken;
}

void PortGate::EndLine(char end) {
  partial_.end = end;
  lines_.push_back(std::exchange(partial_, {}));
}

bool PortGate::Allowed(std::string_view line) const {
  if (writes_) return true;
  if (!Printable(line)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t semicolon = line.find(';', start);
    const std::string_view unit = line.substr(start, semicolon - start);
    const std::string_view header = HeaderOf(unit);
    const bool query = header.ends_with('?');
    const bool harmless = std::any_of(kHarmless.begin(), kHarmless.end(),
                                      [&](std::string_view p) { return Matches(header, p); });
    // An empty line (or unit) is the receiver's business: it only prompts.
    if (!header.empty() && !query && !harmless) return false;
    if (semicolon == std::string_view::npos) return true;
    start = semicolon + 1;
  }
}

std::optional<PortGate::Step> PortGate::Next() {
  if (lines_.empty()) return std::nullopt;
  const Line line = std::move(lines_.front());
  lines_.pop_front();
  const std::string command = Edited(line.bytes);
  Step step;
  if (line.too_long) {
    Note("a command line over " + std::to_string(kMaxCommandBytes) + " bytes", line.bytes);
    const Held held{kTooMuchData, "Too much data; velkd held back a command line over " +
                                      std::to_string(kMaxCommandBytes) + " bytes"};
    step.to_client = Answer(command.substr(0, kMaxCommandBytes), held);
    if (held_.size() < kMaxHeldErrors) held_.push_back(held);
    return step;
  }
  if (!Allowed(command)) {
    Note("a command that is not a query", line.bytes);
    const Held held{kCommandProtected,
                    "Command protected; velkd held it back: the line port is read-only"};
    step.to_client = Answer(command, held);
    if (held_.size() < kMaxHeldErrors) held_.push_back(held);
    return step;
  }
  const std::string_view header = HeaderOf(command);
  const bool error_query = Trimmed(command) == header &&
                           (Matches(header, kErrorQuery) || Matches(header, kNextErrorQuery));
  // The receiver's own errors first (its prompt shows them), then those velkd left.
  if (error_query && !held_.empty() && !last_prompt_.starts_with("E-")) {
    step.to_client = ErrorReply(command);
    return step;
  }
  if (command.find(';') == std::string::npos) {
    if (Matches(header, kClear)) clears_ = true;
    if (Matches(header, kEcho)) {
      const std::string_view value = ParameterOf(command);
      if (value == "0" || status::SameLetters(value, "OFF")) echo_after_ = false;
      if (value == "1" || status::SameLetters(value, "ON")) echo_after_ = true;
    }
  }
  learn_echo_ = !Trimmed(command).empty();
  step.to_receiver = (writes_ ? line.bytes : command) + line.end;
  step.command = command;
  step.spotted = SpottedQuery(command);
  return step;
}

std::string PortGate::Answer(const std::string& command, const Held& held) const {
  std::string answer = echo_ ? command + "\r\n" : std::string();
  return answer + ErrorPrompt(held.number);
}

std::string PortGate::ErrorReply(const std::string& command) {
  const Held held = std::move(held_.front());
  held_.pop_front();
  std::string reply = echo_ ? command + "\r\n" : std::string();
  reply += std::to_string(held.number) + ",\"" + held.text + "\"\r\n";
  reply += held_.empty() ? last_prompt_ : ErrorPrompt(held_.back().number);
  return reply;
}

void PortGate::Replied(const status::FramedReply& reply) {
  const bool complete = reply.outcome == status::ReplyOutcome::kComplete;
  if (complete) {
    if (std::exchange(learn_echo_, false)) echo_ = reply.echoed;
    last_prompt_ = reply.prompt;
    if (clears_) held_.clear();
    if (echo_after_ && !reply.prompt.starts_with("E-")) echo_ = *echo_after_;
  }
  clears_ = false;
  learn_echo_ = false;
  echo_after_.reset();
}

void PortGate::Note(std::string_view why, std::string_view line) {
  ++held_back_;
  if (held_back_ > kMaxLogged) return;
  log_.push_back("held back " + std::string(why) + ": " + Quoted(line) +
                 (writes_ ? "" : " (the line port is read-only; --line-port-writes allows it)"));
}

}  // namespace velk::recorder
