#include "status/scpi_header.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velk::status {
namespace {

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A node's numeric suffix taken off ("SER1" -> "SER", "1"); "1" when it has none.
std::string_view Suffix(std::string_view& node) {
  std::size_t digits = node.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(node[digits - 1]))) --digits;
  const std::string_view suffix = node.substr(digits);
  node = node.substr(0, digits);
  return suffix.empty() ? "1" : suffix;
}

// One node of a header ("stat", "STATUS", "ser1") against one node of a pattern ("STATus",
// "SERial1").
bool NodeMatches(std::string_view node, std::string_view pattern) {
  if (Suffix(node) != Suffix(pattern)) return false;
  std::string short_form;
  for (const char c : pattern) {
    if (std::isupper(static_cast<unsigned char>(c))) short_form.push_back(c);
  }
  return !node.empty() && (SameLetters(node, short_form) || SameLetters(node, pattern));
}

}  // namespace

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

bool ScpiHeaderMatches(std::string_view header, std::string_view pattern) {
  if (pattern.empty() || header.empty()) return false;
  if (pattern.front() == '*') return SameLetters(header, pattern);
  if (pattern.front() == ':') pattern.remove_prefix(1);
  if (header.starts_with(':')) header.remove_prefix(1);
  const bool query = header.ends_with('?');
  if (query != pattern.ends_with('?')) return false;
  if (query) {
    header.remove_suffix(1);
    pattern.remove_suffix(1);
  }
  while (true) {
    const std::size_t h = header.find(':');
    const std::size_t p = pattern.find(':');
    if (!NodeMatches(header.substr(0, h), pattern.substr(0, p))) return false;
    if (h == std::string_view::npos || p == std::string_view::npos) {
      return h == std::string_view::npos && p == std::string_view::npos;
    }
    header.remove_prefix(h + 1);
    pattern.remove_prefix(p + 1);
  }
}

}  // namespace velk::status
