/*
 * Turns one reply line into a typed value or an error text that quotes the piece at fault. The
 * readers for single numbers trim the reply, check its form by hand and only then convert it, so
 * that the error can tell a missing number from trailing characters. The readers for compound
 * replies split at commas and hand the pieces to the number readers, putting the name of the piece
 * in front of an error. A time code goes through length, checksum and fields in that order, since
 * the later steps index characters that the length check has shown to exist.
 */
#include "status/replies.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "status/number_text.h"

namespace velk::status {
namespace {

constexpr std::string_view kBlanks = " \t";
// The longest piece of a reply quoted back in an error text.
constexpr std::size_t kQuotedBytes = 40;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsPrintableText(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

// The reply (or a piece of it) as an error text shows it: quoted, bytes outside printable ASCII
// as \xNN, cut after kQuotedBytes.
std::string Quote(std::string_view text) {
  // The limit counts bytes of the reply, not of the result: 40 bytes that all need escaping give
  // 160 characters. Quotes and backslashes are escaped as well, so the closing quote cannot be
  // mistaken for part of the reply.
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size() && i < kQuotedBytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      quoted.push_back(static_cast<char>(byte));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      quoted += escaped;
    }
  }
  if (text.size() > kQuotedBytes) quoted += "...";
  return quoted + "\"";
}

// T appears only in the result, so callers have to name it: Bad<double>(...).
template <typename T>
Reading<T> Bad(std::string what, std::string_view reply) {
  return Reading<T>::Bad(std::move(what) + ": " + Quote(reply));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of a few decimal digits, or -1 when one is no digit.
int Digits(std::string_view text) {
  // There is no overflow check; the callers pass two or four characters.
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The five characters after a time code's time: TFOM, FFOM, leap pending, service request,
// validity. An empty text when they are good, otherwise what was wrong.
std::string ReadTimeCodeTail(std::string_view tail, TimeCode& code) {
  // Indexes 0 to 4 are read unchecked, so the caller must pass five characters. Fields are stored
  // as they pass, which leaves `code` partly filled after an error; the callers then drop it.
  if (!IsDigit(tail[0])) return "TFOM is no digit";
  if (tail[1] < '0' || tail[1] > '3') return "FFOM is not 0-3";
  code.tfom = tail[0] - '0';
  code.ffom = tail[1] - '0';
  switch (tail[2]) {
    case '0':
      code.leap = LeapPending::kNone;
      break;
    case '+':
      code.leap = LeapPending::kInsert;
      break;
    case '-':
      code.leap = LeapPending::kDelete;
      break;
    default:
      return "leap second mark is not 0, + or -";
  }
  if (tail[3] != '0' && tail[3] != '1') return "service request is not 0 or 1";
  if (tail[4] != '0' && tail[4] != '1') return "validity is not 0 or 1";
  code.service_request = tail[3] == '1';
  // The mark runs the other way round from the service request: '0' means valid.
  code.valid = tail[4] == '0';
  return {};
}

// The checksum at the end of `code` (two hex digits) against the sum of what precedes it.
std::string VerifyChecksum(std::string_view code) {
  // Needs at least two characters, which the callers' length checks guarantee. Both cases of hex
  // digit are taken here.
  const int high = HexDigit(code[code.size() - 2]);
  const int low = HexDigit(code[code.size() - 1]);
  if (high < 0 || low < 0) return "checksum is not two hex digits";
  const unsigned stated = static_cast<unsigned>(high * 16 + low);
  const unsigned sum = TimeCodeChecksum(code.substr(0, code.size() - 2));
  if (stated == sum) return {};
  char text[64];
  std::snprintf(text, sizeof text, "checksum %02X, but the characters sum to %02X", stated, sum);
  return text;
}

// Marker, date and time, tail, checksum: 23 characters. The T1 lengths below come to 12 and 19.
constexpr std::size_t kT2Length = 2 + 14 + 5 + 2;
constexpr std::size_t kT1ShortLength = 4 + 8;
constexpr std::size_t kT1Length = kT1ShortLength + 5 + 2;

}  // namespace

Reading<std::int64_t> ReadInteger(std::string_view reply) {
  const std::string_view text = Trim(reply);
  // `start` is the first place a digit must stand, which decides the error text: "x" fails there
  // and is "no integer", "+1.0" fails later and has "characters after the integer".
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return Bad<std::int64_t>("no integer", reply);
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!IsDigit(text[i])) {
      return Bad<std::int64_t>(i == start ? "no integer" : "characters after the integer", reply);
    }
  }
  // from_chars takes a minus sign but no plus.
  if (text[0] == '-') start = 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  // The digits were all checked, so this is a well-formed number that 64 bits cannot hold, such as
  // 9223372036854775808.
  if (error == std::errc::result_out_of_range)
    return Bad<std::int64_t>("integer out of range", reply);
  if (error != std::errc() || end != text.data() + text.size()) {
    return Bad<std::int64_t>("no integer", reply);
  }
  return Reading<std::int64_t>::Good(value);
}

Reading<double> ReadReal(std::string_view reply) {
  const std::string_view text = Trim(reply);
  const std::size_t length = RealFormLength(text);
  // The form is checked before from_chars because from_chars by itself would take "nan" and "inf",
  // and would stop quietly at the "x" of "3x".
  if (length == 0) return Bad<double>("no number", reply);
  if (length != text.size()) return Bad<double>("characters after the number", reply);
  // from_chars refuses a plus sign, so it is skipped; a minus stays in.
  const std::size_t start = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                            std::chars_format::general);
  if (error == std::errc::result_out_of_range) return Bad<double>("number out of range", reply);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return Bad<double>("no number", reply);
  }
  if (value == kScpiNotANumber) return Bad<double>("not a number (SCPI 9.91E37)", reply);
  // The absolute value is compared, so both +9.9E37 and -9.9E37 are refused.
  if (std::fabs(value) == kScpiInfinity) return Bad<double>("infinity (SCPI 9.9E37)", reply);
  return Reading<double>::Good(value);
}

Reading<bool> ReadFlag(std::string_view reply) {
  const Reading<std::int64_t> number = ReadInteger(reply);
  // The error is passed on as it is, because it already quotes the reply.
  if (!number) return Reading<bool>::Bad(number.error);
  if (*number.value != 0 && *number.value != 1) return Bad<bool>("flag is not 0 or 1", reply);
  return Reading<bool>::Good(*number.value == 1);
}

Reading<ValueFlag> ReadValueFlag(std::string_view reply) {
  // Only the first comma splits. A further one stays in the flag piece, so "+14,1,0" fails there
  // on "1,0".
  const std::size_t comma = reply.find(',');
  if (comma == std::string_view::npos) return Bad<ValueFlag>("no comma in value,flag", reply);
  const Reading<double> value = ReadReal(reply.substr(0, comma));
  if (!value) return Reading<ValueFlag>::Bad("value: " + value.error);
  const Reading<bool> flag = ReadFlag(reply.substr(comma + 1));
  if (!flag) return Reading<ValueFlag>::Bad("flag: " + flag.error);
  return Reading<ValueFlag>::Good(ValueFlag{*value.value, *flag.value});
}

Reading<Identity> ReadIdentity(std::string_view reply) {
  if (!IsPrintableText(reply)) return Bad<Identity>("bytes outside printable ASCII", reply);
  std::string_view fields[4];
  std::string_view rest = reply;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = rest.find(',');
    // A comma must follow fields 0 to 2 and must not follow field 3. "A,B,C" breaks this at i = 2,
    // where the comma is missing, and "A,B,C,D,E" at i = 3, where there is one too many.
    if ((comma == std::string_view::npos) != (i == 3)) {
      return Bad<Identity>("not four comma-separated fields", reply);
    }
    fields[i] = Trim(rest.substr(0, comma));
    if (comma != std::string_view::npos) rest.remove_prefix(comma + 1);
  }
  if (fields[0].empty() || fields[1].empty()) return Bad<Identity>("no maker or model", reply);
  return Reading<Identity>::Good(Identity{std::string(fields[0]), std::string(fields[1]),
                                          std::string(fields[2]), std::string(fields[3])});
}

Reading<SystemError> ReadSystemError(std::string_view reply) {
  // The first comma ends the number; later ones belong to the text and are kept.
  const std::size_t comma = reply.find(',');
  if (comma == std::string_view::npos)
    return Bad<SystemError>("no comma in number,\"text\"", reply);
  const Reading<std::int64_t> number = ReadInteger(reply.substr(0, comma));
  if (!number) return Reading<SystemError>::Bad("error number: " + number.error);
  // The range is that of a signed 16-bit number, so the cast to int below loses nothing.
  if (*number.value < -32768 || *number.value > 32767) {
    return Bad<SystemError>("error number out of range", reply);
  }
  const std::string_view quoted = Trim(reply.substr(comma + 1));
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one, and keeps size() - 2 below from wrapping.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return Bad<SystemError>("error text not in double quotes", reply);
  }
  if (!IsPrintableText(quoted)) return Bad<SystemError>("bytes outside printable ASCII", reply);
  SystemError error{static_cast<int>(*number.value), {}};
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"') {
      // Inside an SCPI string a quote stands doubled.
      if (i + 1 == inside.size() || inside[i + 1] != '"') {
        return Bad<SystemError>("lone double quote in the error text", reply);
      }
      // Skips the first quote of the pair, so the line below stores the second: `say ""hi""`
      // becomes `say "hi"`.
      ++i;
    }
    error.text.push_back(inside[i]);
  }
  return Reading<SystemError>::Good(std::move(error));
}

Reading<TimeCode> ReadTimeCode(std::string_view reply) {
  std::string_view code = Trim(reply);
  if (!code.empty() && code.front() == '"') {
    if (code.size() < 2 || code.back() != '"') return Bad<TimeCode>("unclosed quotes", reply);
    code = code.substr(1, code.size() - 2);
  }
  TimeCode result;
  if (code.starts_with("T2")) {
    // The length comes first: the checksum and the fixed positions below depend on it.
    if (code.size() != kT2Length) return Bad<TimeCode>("a T2 time code is 23 characters", reply);
    if (std::string checksum = VerifyChecksum(code); !checksum.empty()) {
      return Bad<TimeCode>(checksum, reply);
    }
    result.format = TimeCodeFormat::kT2;
    const std::string_view digits = code.substr(2, 14);
    // Must run before Digits, whose -1 for a bad character would otherwise end up in the date.
    for (char c : digits) {
      if (!IsDigit(c)) return Bad<TimeCode>("date and time are not 14 digits", reply);
    }
    const CivilDateTime time{Digits(digits.substr(0, 4)),  Digits(digits.substr(4, 2)),
                             Digits(digits.substr(6, 2)),  Digits(digits.substr(8, 2)),
                             Digits(digits.substr(10, 2)), Digits(digits.substr(12, 2))};
    if (!IsValidDate(time)) return Bad<TimeCode>("no such date and time", reply);
    result.time = time;
    // The tail starts at 16, after the marker's 2 characters and the 14 digits.
    if (std::string tail = ReadTimeCodeTail(code.substr(16, 5), result); !tail.empty()) {
      return Bad<TimeCode>(tail, reply);
    }
    result.checksum_verified = true;
    return Reading<TimeCode>::Good(result);
  }
  if (code.starts_with("T1#H")) {
    if (code.size() != kT1ShortLength && code.size() != kT1Length) {
      return Bad<TimeCode>("a T1 time code is 12 or 19 characters", reply);
    }
    // The 12-character form has no checksum and no tail, so it leaves the tail fields unset and
    // checksum_verified false.
    if (code.size() == kT1Length) {
      if (std::string checksum = VerifyChecksum(code); !checksum.empty()) {
        return Bad<TimeCode>(checksum, reply);
      }
    }
    result.format = TimeCodeFormat::kT1;
    std::int64_t seconds = 0;
    // Eight hex digits reach at most 0xFFFFFFFF, which fits the 64-bit count.
    for (char c : code.substr(4, 8)) {
      const int digit = HexDigit(c);
      if (digit < 0) return Bad<TimeCode>("GPS seconds are not eight hex digits", reply);
      seconds = seconds * 16 + digit;
    }
    result.gps_seconds = seconds;
    if (code.size() == kT1Length) {
      if (std::string tail = ReadTimeCodeTail(code.substr(12, 5), result); !tail.empty()) {
        return Bad<TimeCode>(tail, reply);
      }
      result.checksum_verified = true;
    }
    return Reading<TimeCode>::Good(result);
  }
  return Bad<TimeCode>("no T1 or T2 time code", reply);
}

unsigned TimeCodeChecksum(std::string_view characters) {
  // The marker counts too. For T2202612202354003000036 the 21 characters before the checksum sum
  // to 1078, and 1078 - 4 * 256 = 54, which is hex 36.
  unsigned sum = 0;
  for (char c : characters) sum += static_cast<unsigned char>(c);
  return sum % 256;
}

}  // namespace velk::status
