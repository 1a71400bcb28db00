// The pieces the page reader reads a page with: its lines (any line end, trailing blanks gone,
// every size capped), the words of a line with where each stands, and the quantities the page
// writes as a number and a unit. Nothing here knows the page's fields.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velk::status {

// Lines of a page one after the other: CR LF, LF or CR ends a line; trailing blanks are dropped;
// a line is cut at kMaxPageLineBytes and the page at kMaxPageBytes. `ended` says whether the
// line had its line end (only the last one can lack it).
class PageLines {
 public:
  explicit PageLines(std::string_view page);
  bool Next(std::string_view& line, bool& ended);
  // Bytes were left unread: the page or one of its lines was longer than its cap.
  bool Cut() const { return cut_; }

 private:
  std::string_view rest_;
  bool cut_ = false;
};

struct Word {
  std::string_view text;
  std::size_t offset = 0;  // in its line
};

// The blank-separated words of `line` into `words` (cleared first), at most kMaxWords of them.
inline constexpr std::size_t kMaxWords = 64;
void SplitWords(std::string_view line, std::vector<Word>& words);

// words[at], words[at + 1], ... are `label`'s words (`label` split at single blanks).
bool WordsAre(const std::vector<Word>& words, std::size_t at, std::string_view label);

std::string_view TrimBlanks(std::string_view text);

// The text of `line` from `offset` up to a run of two or more blanks (the next column) or the
// line's end.
std::string_view ColumnText(std::string_view line, std::size_t offset);

// A time interval written `+7.5 ns`, `-0.2us`, `1.000 us`, `55.8 us/initial 24 hrs`: the number,
// the unit (ps, ns, us, ms, s) in the same word or the next, in seconds. `next` is the first word
// after it; `after_slash` where the text after a '/' right behind the unit begins in the line.
struct Interval {
  double seconds = 0;
  std::size_t next = 0;
  std::optional<std::size_t> after_slash;
};
std::optional<Interval> ReadInterval(const std::vector<Word>& words, std::size_t at);

// A word that is all decimal digits (no sign) in [low, high].
std::optional<int> SmallNumber(std::string_view word, int low, int high);

}  // namespace velk::status
