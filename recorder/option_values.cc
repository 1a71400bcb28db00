#include "recorder/option_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/civil_days.h"

namespace velk::recorder {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Digits only (from_chars alone would take a sign).
std::optional<std::int64_t> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A plain decimal number: digits, optionally a point and more digits. No sign, no exponent.
std::optional<double> Decimal(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (!Digits(whole)) return std::nullopt;
  if (point != std::string_view::npos && !Digits(text.substr(point + 1))) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A field of exactly `width` digits at `at`, advancing past it.
std::optional<unsigned> Field(std::string_view text, std::size_t& at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  const auto value = Digits(text.substr(at, width));
  if (!value) return std::nullopt;
  at += width;
  return static_cast<unsigned>(*value);
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

std::optional<std::int64_t> IsoMoment(std::string_view text) {
  std::size_t at = 0;
  const auto year = Field(text, at, 4);
  if (!year || !Expect(text, at, '-')) return std::nullopt;
  const auto month = Field(text, at, 2);
  if (!month || !Expect(text, at, '-')) return std::nullopt;
  const auto day = Field(text, at, 2);
  if (!day || !IsValidDay(*year, static_cast<int>(*month), static_cast<int>(*day))) {
    return std::nullopt;
  }
  unsigned hour = 0, minute = 0, second = 0, milli = 0;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    const auto h = Field(text, at, 2);
    if (!h || !Expect(text, at, ':')) return std::nullopt;
    const auto m = Field(text, at, 2);
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    if (Expect(text, at, ':')) {
      const auto s = Field(text, at, 2);
      if (!s || *s > 59) return std::nullopt;  // a leap second is no moment to start from
      second = *s;
      if (Expect(text, at, '.')) {
        std::size_t decimals = 0;
        unsigned scale = 100;
        while (at < text.size() && IsDigit(text[at])) {
          milli += (text[at] - '0') * scale;
          scale /= 10;
          ++at;
          if (++decimals > 9) return std::nullopt;
        }
        if (decimals == 0) return std::nullopt;
      }
    }
  }
  const std::string_view zone = text.substr(at);
  if (!(zone.empty() || zone == "Z" || zone == "+00:00")) return std::nullopt;
  const std::int64_t days = DaysFromCivil(*year, static_cast<int>(*month), static_cast<int>(*day));
  return ((days * 24 + hour) * 60 + minute) * 60000 + std::int64_t{second} * 1000 + milli;
}

}  // namespace

std::optional<unsigned> SpeedValue(std::string_view text) {
  const auto value = Digits(text);
  if (!value) return std::nullopt;
  for (unsigned speed : kRecorderSpeeds) {
    if (speed == *value) return speed;
  }
  return std::nullopt;
}

std::optional<LineFormat> LineFormatValue(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  for (const NamedLineFormat& entry : kLineFormats) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) same = same && Upper(text[i]) == entry.name[i];
    if (same) return entry.format;
  }
  return std::nullopt;
}

std::optional<double> IntervalValue(std::string_view text) {
  const auto value = Decimal(text);
  if (!value || *value < 1 || *value > kLongestIntervalS) return std::nullopt;
  return value;
}

std::optional<double> RealValue(std::string_view text, double low, double high) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::optional<double> SecondsValue(std::string_view text, double low, double high) {
  const auto value = Decimal(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<std::int64_t> IntegerValue(std::string_view text, std::int64_t low,
                                         std::int64_t high) {
  const auto value = Digits(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

bool IsReceiverName(std::string_view text) {
  if (text.empty() || text.size() > kNameLimit || text.front() == '.') return false;
  for (char c : text) {
    if (!(IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.')) return false;
  }
  return true;
}

bool IsListenAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || !IntegerValue(text.substr(colon + 1), 1, 65535)) {
    return false;
  }
  const std::string_view address = text.substr(0, colon);
  if (address == "localhost") return true;
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    const std::string_view inside = address.substr(1, address.size() - 2);
    if (inside.find(':') == std::string_view::npos) return false;
    for (char c : inside) {
      if (!(IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'F') || c == ':' || c == '.')) {
        return false;
      }
    }
    return true;
  }
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = address.find('.', start);
    const std::string_view part = address.substr(start, dot - start);
    if (part.size() > 3 || !IntegerValue(part, 0, 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

std::optional<MqttConfig> MqttUrlValue(std::string_view text, std::string* why) {
  MqttConfig config;
  std::string_view rest;
  if (text.starts_with("mqtt://")) {
    rest = text.substr(7);
  } else if (text.starts_with("mqtts://")) {
    rest = text.substr(8);
    config.tls = true;
    config.port = 8883;
  } else {
    *why = "use mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    return std::nullopt;
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find('@') != std::string_view::npos) {
    *why = "put the user and password in a file given with --mqtt-login, not in the URL";
    return std::nullopt;
  }
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      host = {};
    else {
      host = rest.substr(1, close - 1);
      const std::string_view after = rest.substr(close + 1);
      if (!after.empty() && !after.starts_with(':')) host = {};
      if (after.starts_with(':')) port = after.substr(1);
      if (!after.empty() && port.empty()) host = {};
    }
    if (host.find(':') == std::string_view::npos) host = {};
    for (char c : host) {
      if (!(IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'F') || c == ':' || c == '.')) host = {};
    }
  } else {
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) host = {};
    }
    for (char c : host) {
      if (!(IsLetter(c) || IsDigit(c) || c == '-' || c == '.')) host = {};
    }
  }
  if (host.empty() || host.front() == '-' || host.front() == '.') {
    *why = "use mqtt://HOST[:PORT] or mqtts://HOST[:PORT], HOST a name or an address";
    return std::nullopt;
  }
  if (!port.empty()) {
    const auto number = IntegerValue(port, 1, 65535);
    if (!number) {
      *why = "the port is a number from 1 to 65535";
      return std::nullopt;
    }
    config.port = static_cast<int>(*number);
  }
  config.host = std::string(host);
  return config;
}

bool IsGroupName(std::string_view text) {
  if (IntegerValue(text, 0, 4294967294)) return true;
  if (text.empty() || text.size() > 32 || !(IsLetter(text[0]) || text[0] == '_')) return false;
  for (char c : text) {
    if (!(IsLetter(c) || IsDigit(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

bool IsTopicPrefix(std::string_view text) {
  if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/') return false;
  char last = 0;
  for (char c : text) {
    if (c == '/' && last == '/') return false;
    if (!(IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '/')) return false;
    last = c;
  }
  return true;
}

std::optional<std::int64_t> MomentValue(std::string_view text) {
  if (text.find('-') == std::string_view::npos) {
    const auto seconds = Decimal(text);
    if (!seconds || *seconds > 1e13) return std::nullopt;  // beyond any receiver's lifetime
    return static_cast<std::int64_t>(std::llround(*seconds * 1000));
  }
  return IsoMoment(text);
}

}  // namespace velk::recorder
