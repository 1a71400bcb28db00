#include "settings/item_scanner.h"

#include "failure/failure.h"
#include "number/number_scanner.h"

namespace velk {
namespace {

constexpr int kNul = 0;
constexpr int kLf = '\n';
constexpr int kCr = '\r';
constexpr int kSpace = ' ';
constexpr int kQuote = '"';
constexpr int kComma = ',';

// Collects a text item into the string store, which holds no more than kLongestText bytes.
class TextSink {
 public:
  explicit TextSink(FailureLocation where) : where_(where) {}
  void Put(std::uint8_t c) {
    if (text_.size() == ItemScanner::kLongestText) Raise(kOutOfStringSpace, where_);
    text_.push_back(static_cast<char>(c));
  }
  Text& text() { return text_; }

 private:
  FailureLocation where_;
  Text text_;
};

// Rule 6 of item_scanner.h: the value of an unquoted text item.
Text FinishText(const Text& raw) {
  const std::size_t begin = raw.find_first_not_of(" \t");
  if (begin == Text::npos) return {};
  if (raw[begin] == kQuote) {
    const std::size_t end = raw.find(kQuote, begin + 1);
    return raw.substr(begin + 1, end == Text::npos ? Text::npos : end - begin - 1);
  }
  const std::size_t last = raw.find_last_not_of(' ');
  return raw.substr(begin, last - begin + 1);
}

}  // namespace

Text ItemScanner::ReadText(FailureLocation where) {
  BeginItem(where);
  if (source_.Peek(where) == kQuote) {
    source_.Advance();
    Text value = CollectQuoted(where);
    FinishSeparator(where);
    return value;
  }
  TextSink sink(where);
  Collect(false, sink, where);
  return FinishText(sink.text());
}

float ItemScanner::ReadNumber(FailureLocation where) {
  BeginItem(where);
  NumberScanner number;
  if (Collect(true, number, where) == ItemEnd::kSpace) FinishSeparator(where);
  return number.Finish(where);
}

void ItemScanner::SkipSpaces(FailureLocation where) {
  while (source_.Peek(where) == kSpace) source_.Advance();
}

// Rule 1 of item_scanner.h: the spaces before an item, and the end of the file there.
void ItemScanner::BeginItem(FailureLocation where) {
  SkipSpaces(where);
  if (source_.Peek(where) == ByteSource::kEnd) Raise(kInputPastEndOfFile, where);
}

// Rule 3 of item_scanner.h: an item that is not quoted, to its separator. A NUL is dropped as if it
// were not there, so it does not part an LF from the CR after it.
template <class Sink>
ItemScanner::ItemEnd ItemScanner::Collect(bool numeric, Sink& sink, FailureLocation where) {
  bool after_lf = false;
  for (;;) {
    const int c = source_.Peek(where);
    if (c == ByteSource::kEnd) return ItemEnd::kSeparator;
    source_.Advance();
    switch (c) {
      case kComma:
        return ItemEnd::kSeparator;
      case kSpace:
        if (numeric) return ItemEnd::kSpace;
        break;
      case kCr:
        if (after_lf) {
          after_lf = false;
          continue;
        }
        if (source_.Peek(where) == kLf) source_.Advance();
        return ItemEnd::kSeparator;
      case kLf:
        after_lf = true;
        if (numeric) sink.Put(kLf);
        continue;
      case kNul:
        continue;
      default:
        break;
    }
    after_lf = false;
    sink.Put(static_cast<std::uint8_t>(c));
  }
}

// Rule 2 of item_scanner.h: a quoted item, after the opening quote.
Text ItemScanner::CollectQuoted(FailureLocation where) {
  TextSink sink(where);
  for (int c = source_.Peek(where); c != ByteSource::kEnd; c = source_.Peek(where)) {
    source_.Advance();
    if (c == kQuote) break;
    if (c != kNul) sink.Put(static_cast<std::uint8_t>(c));
  }
  return std::move(sink.text());
}

// Rule 5 of item_scanner.h: the spaces and the separator after an item.
void ItemScanner::FinishSeparator(FailureLocation where) {
  SkipSpaces(where);
  const int c = source_.Peek(where);
  if (c == kComma) {
    source_.Advance();
  } else if (c == kCr) {
    source_.Advance();
    if (source_.Peek(where) == kLf) source_.Advance();
  }
}

}  // namespace velk
