/*
 * Appends the bytes for a redirected output to the caller's string, while the column count carried
 * between calls decides where the fit rule adds a line end.
 */
#include "console/redirected_text.h"

#include "console/screen_rules.h"

namespace velk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void RedirectedText::AppendText(std::string_view text, std::string& out) {
  // Asked once for the whole text, before its first byte, so a long text is never split.
  if (FitNeedsNewLine(column_, text.size())) {
    out.append(kLineEnd);
    column_ = 1;
  }
  for (const char byte : text) AppendByte(static_cast<std::uint8_t>(byte), out);
}

void RedirectedText::AppendLineEnd(std::string& out) {
  // Going past AppendText avoids the fit rule: at count 81 this writes one CR LF, not two.
  AppendByte('\r', out);
}

void RedirectedText::AppendByte(std::uint8_t byte, std::string& out) {
  switch (byte) {
    case '\0':
      return;  // neither written nor counted
    case '\r':
    case '\n':
      out.append(kLineEnd);
      column_ = 1;
      return;
    case '\v':
    case '\f':
      out.push_back(static_cast<char>(byte));
      column_ = 1;
      return;
    case '\t':
      out.push_back('\t');
      column_ = NextTabStop(column_);
      return;
    default:
      out.push_back(static_cast<char>(byte));
      ++column_;
      return;
  }
}

}  // namespace velk
