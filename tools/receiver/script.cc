/*
 * Turns script text into a list of timed events, or into one error that names the offending line.
 * ParseScript cuts the text into lines, skips blank and comment lines, and hands each remaining
 * line to ParseLine, which eats it word by word through a shrinking view. The first mistake ends
 * the parse and discards the events gathered so far, so a caller never gets half a script. A
 * stable sort at the end puts events in time order.
 */
#include "tools/receiver/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/receiver/escapes.h"

namespace velk::receiver {
namespace {

constexpr double kLongestDelayS = 1e9;  // about 30 years: keeps the nanoseconds in range

// The next blank-separated word of `rest`, removed from it together with one blank after it.
std::string_view TakeWord(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, end);
  // Only one blank goes with the word; further ones stay in `rest`. For "send  two" the rest after
  // the verb is " two", which is how a send keeps its leading blanks.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return word;
}

bool ParseSeconds(std::string_view word, std::uint64_t& ns) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
  // The whole word has to be used up, so "2s" fails. from_chars also accepts "inf" and "nan", and
  // a NaN would pass both range comparisons, hence the isfinite test.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > kLongestDelayS) {
    return false;
  }
  // Rounds to the nearest nanosecond, since a decimal fraction is often not exact in a double. The
  // largest result, 1e18, fits in a long long. On failure `ns` is left as it was.
  ns = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
  return true;
}

// One non-blank, non-comment line into `event`; an error text when it is not well formed.
std::string ParseLine(std::string_view line, ScriptEvent& event) {
  std::string_view rest = line;
  if (TakeWord(rest) != "at") return "expected \"at SECONDS ACTION ...\"";
  if (!ParseSeconds(TakeWord(rest), event.at_ns)) return "SECONDS must be a number from 0 up";
  const std::string_view verb = TakeWord(rest);
  if (verb == "send") {
    std::string error;
    // Decodes `rest` directly, before another word is taken from it, because blanks are part of
    // the bytes. An empty rest is a valid send of nothing.
    if (!DecodeEscapes(rest, event.bytes, error)) return error;
    event.kind = ScriptEvent::Kind::kSend;
    return {};
  }
  const std::string_view word = TakeWord(rest);
  // Tells whether a further word follows the argument. Trailing blanks alone are not a mistake.
  const bool more = rest.find_first_not_of(" \t") != std::string_view::npos;
  if (verb == "mode") {
    const auto phase = PhaseFromName(word);
    if (!phase || more) {
      return "PHASE must be one of warming, acquiring, stabilising, locked, holdover, recovery";
    }
    event.kind = ScriptEvent::Kind::kMode;
    event.phase = *phase;
    return {};
  }
  if (verb == "antenna") {
    if ((word != "on" && word != "off") || more) return "antenna takes on or off";
    event.kind = ScriptEvent::Kind::kAntenna;
    event.on = word == "on";
    return {};
  }
  if (verb == "silent" || verb == "speak") {
    if (!word.empty() || more) return std::string(verb) + " takes nothing after it";
    event.kind = ScriptEvent::Kind::kSilent;
    event.on = verb == "silent";
    return {};
  }
  return "unknown action \"" + std::string(verb) + "\" (send, mode, antenna, silent, speak)";
}

}  // namespace

ScriptParse ParseScript(std::string_view text) {
  ScriptParse result;
  int number = 0;
  while (!text.empty()) {
    // Counts skipped lines too, so that the number in an error matches what an editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Done before the blank test, so that a line holding only a CR counts as blank.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    ScriptEvent event;
    const std::string error = ParseLine(line, event);
    if (!error.empty()) {
      result.events.clear();
      result.error = "line " + std::to_string(number) + ": " + error;
      return result;
    }
    result.events.push_back(std::move(event));
  }
  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at_ns < b.at_ns; });
  return result;
}

}  // namespace velk::receiver
