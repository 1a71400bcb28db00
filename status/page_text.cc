/*
 * Cuts a text page into lines and lines into words, then reads quantities out of those words.
 * Lines, words and trimmed texts are views into the caller's characters, so the page has to
 * outlive them. The line reader moves forward through the page once. The word splitter records
 * where each word stands, which lets the interval reader give a position in the line that fits the
 * column reader's offset.
 */
#include "status/page_text.h"

#include <array>

#include "status/number_text.h"
#include "status/page_reader.h"

namespace velk::status {
namespace {

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct Unit {
  std::string_view name;
  double seconds;
};
constexpr auto kUnits =
    std::to_array<Unit>({{"ps", 1e-12}, {"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1}});

std::optional<double> UnitSeconds(std::string_view name) {
  for (const Unit& unit : kUnits) {
    if (unit.name == name) return unit.seconds;
  }
  return std::nullopt;
}

}  // namespace

PageLines::PageLines(std::string_view page) : rest_(page) {
  // The cut can fall inside a line; that line then comes out last, with `ended` false.
  if (rest_.size() > kMaxPageBytes) {
    rest_ = rest_.substr(0, kMaxPageBytes);
    cut_ = true;
  }
}

bool PageLines::Next(std::string_view& line, bool& ended) {
  // A page that finishes with a line end gives no extra empty line: "a\n" is one line, while
  // "a\n\nb" is three.
  if (rest_.empty()) return false;
  // A plain scan: find_first_of would search its set once for every byte of the line.
  std::size_t end = 0;
  while (end < rest_.size() && rest_[end] != '\r' && rest_[end] != '\n') ++end;
  ended = end < rest_.size();
  line = rest_.substr(0, end);
  if (!ended) {
    rest_ = {};
  } else {
    // CR LF has to be taken as one end, or "a\r\nb" would give an empty line between a and b.
    const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
  }
  // The whole line is already removed from rest_, so what lies past the cap is dropped and does
  // not come back as a line of its own.
  if (line.size() > kMaxPageLineBytes) {
    line = line.substr(0, kMaxPageLineBytes);
    cut_ = true;
  }
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return true;
}

void SplitWords(std::string_view line, std::vector<Word>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size() && words.size() < kMaxWords) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    words.push_back(Word{line.substr(start, i - start), start});
  }
}

bool WordsAre(const std::vector<Word>& words, std::size_t at, std::string_view label) {
  while (!label.empty()) {
    const std::size_t blank = label.find(' ');
    const std::string_view first = label.substr(0, blank);
    if (at >= words.size() || words[at].text != first) return false;
    ++at;
    label = blank == std::string_view::npos ? std::string_view() : label.substr(blank + 1);
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view ColumnText(std::string_view line, std::size_t offset) {
  if (offset >= line.size()) return {};
  std::string_view text = line.substr(offset);
  // One blank belongs to the text and two end it: "a b  c" gives "a b". Writing i + 1 < size()
  // avoids the wrap that size() - 1 would have on an empty text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (IsBlank(text[i]) && IsBlank(text[i + 1])) {
      text = text.substr(0, i);
      break;
    }
  }
  return TrimBlanks(text);
}

std::optional<Interval> ReadInterval(const std::vector<Word>& words, std::size_t at) {
  if (at >= words.size()) return std::nullopt;
  const Word& word = words[at];
  const std::size_t length = RealFormLength(word.text);
  if (length == 0) return std::nullopt;
  const std::optional<double> number = RealFromText(word.text.substr(0, length));
  if (!number) return std::nullopt;
  // The unit in the same word or the next.
  const Word* unit_word = &word;
  std::size_t unit_start = length;
  std::size_t next = at + 1;
  // The number fills its word, so the unit must be the next one: `+7.5 ns` ends with next two past
  // `at`, `-0.2us` with one.
  if (length == word.text.size()) {
    if (next >= words.size()) return std::nullopt;
    unit_word = &words[next];
    unit_start = 0;
    ++next;
  }
  std::string_view unit = unit_word->text.substr(unit_start);
  std::optional<std::size_t> after_slash;
  if (const std::size_t slash = unit.find('/'); slash != std::string_view::npos) {
    // In `55.8 us/initial 24 hrs` the unit word stands at 5 and its slash at 2, so this is 5 + 0 +
    // 2 + 1 = 8, the "i" of initial.
    after_slash = unit_word->offset + unit_start + slash + 1;
    unit = unit.substr(0, slash);
  }
  const std::optional<double> scale = UnitSeconds(unit);
  if (!scale) return std::nullopt;
  return Interval{*number * *scale, next, after_slash};
}

std::optional<int> SmallNumber(std::string_view word, int low, int high) {
  // Six digits at most keep the value below 1000000, so the int cannot overflow; leading zeros
  // count as digits too.
  if (word.empty() || word.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace velk::status
