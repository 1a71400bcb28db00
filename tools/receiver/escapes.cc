#include "tools/receiver/escapes.h"

#include <array>
#include <utility>

namespace velk::receiver {
namespace {

// Single-letter escapes and the byte each stands for.
constexpr std::array<std::pair<char, char>, 12> kSimpleEscapes{{
    {'a', '\a'},
    {'b', '\b'},
    {'e', '\x1b'},
    {'f', '\f'},
    {'n', '\n'},
    {'r', '\r'},
    {'t', '\t'},
    {'v', '\v'},
    {'\\', '\\'},
    {'"', '"'},
    {'\'', '\''},
    {'?', '?'},
}};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) {
      error = "backslash at the end of the data";
      return false;
    }
    const char c = text[i];
    bool simple = false;
    for (const auto& [letter, byte] : kSimpleEscapes) {
      if (letter == c) {
        bytes.push_back(byte);
        simple = true;
        break;
      }
    }
    if (simple) continue;
    if (c == 'x') {
      int value = 0;
      int digits = 0;
      while (digits < 2 && i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
        value = value * 16 + HexValue(text[++i]);
        ++digits;
      }
      if (digits == 0) {
        error = "\\x without a hex digit";
        return false;
      }
      bytes.push_back(static_cast<char>(value));
      continue;
    }
    if (c >= '0' && c <= '7') {
      int value = c - '0';
      for (int digits = 1; digits < 3 && i + 1 < text.size(); ++digits) {
        const char next = text[i + 1];
        if (next < '0' || next > '7') break;
        value = value * 8 + (next - '0');
        ++i;
      }
      if (value > 255) {
        error = "octal escape above \\377";
        return false;
      }
      bytes.push_back(static_cast<char>(value));
      continue;
    }
    error = std::string("unknown escape \\") + c;
    return false;
  }
  return true;
}

std::string EncodeEscapes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\\') {
      out += "\\\\";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b >= 0x20 && b < 0x7f) {
      out.push_back(ch);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

}  // namespace velk::receiver
