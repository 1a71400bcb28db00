// Readers for the receiver's SCPI replies: one reply line (as the framer gives it, without its
// line end) in, a typed value or the reason it is none out. Nothing here throws and nothing
// guesses: a reply that is not exactly one of the forms below is an error saying what was wrong
// (trailing characters, a number out of range, a bad checksum). Blanks around a reply are
// allowed; blanks inside a number are not.
//
// Number forms: an integer is an optional sign and decimal digits (`+3`, `-230`, `0`); a real
// is an optional sign, digits with an optional decimal point, and an optional exponent
// (`+1.2E-008`, `-2.60128E+001`, `7.5`, `.5`). SCPI's stand-ins for not-a-number (9.91E37) and
// infinity (9.9E37) are refused, as is anything that does not fit a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "status/civil_date.h"

namespace velk::status {

// A value read from a reply, or the text of what was wrong with it.
template <typename T>
struct Reading {
  std::optional<T> value;
  std::string error;  // empty when value holds

  static Reading Good(T v) { return Reading{std::move(v), {}}; }
  static Reading Bad(std::string why) { return Reading{std::nullopt, std::move(why)}; }
  bool Ok() const { return value.has_value(); }
  explicit operator bool() const { return Ok(); }
};

Reading<std::int64_t> ReadInteger(std::string_view reply);
Reading<double> ReadReal(std::string_view reply);
// 0 or 1 (with an optional sign, as an integer): a lamp, a validity.
Reading<bool> ReadFlag(std::string_view reply);

// `value,flag`: :SYNC:HOLD:DUR? (seconds, in holdover) and :SYNC:HOLD:TUNC:PRED?.
struct ValueFlag {
  double value = 0;
  bool flag = false;
  friend bool operator==(const ValueFlag&, const ValueFlag&) = default;
};
Reading<ValueFlag> ReadValueFlag(std::string_view reply);

// *IDN?: `maker,model,serial,firmware`, each field trimmed; maker and model not empty.
struct Identity {
  std::string maker;
  std::string model;
  std::string serial;
  std::string firmware;
  friend bool operator==(const Identity&, const Identity&) = default;
};
Reading<Identity> ReadIdentity(std::string_view reply);

// :SYST:ERR?: `number,"text"`, a doubled quote inside the text standing for one.
struct SystemError {
  int number = 0;  // 0 when the queue is empty ("No error")
  std::string text;
  friend bool operator==(const SystemError&, const SystemError&) = default;
};
Reading<SystemError> ReadSystemError(std::string_view reply);

// :PTIM:TCOD?: the time code of the next 1 PPS, a quoted string (the quotes may be left off).
//   T2: `T2yyyymmddhhmmss` + TFOM + FFOM + leap pending (`0`, `+`, `-`) + service request
//       (`0`/`1`) + validity (`0` valid, `1` not) + two hex digits: the sum, modulo 256, of
//       every character before them.
//   T1: `T1#H` + eight hex digits of GPS seconds since 1980-01-06, then the same five
//       characters and checksum as T2; a T1 of the twelve characters alone has no checksum.
enum class TimeCodeFormat { kT1, kT2 };
enum class LeapPending { kNone, kInsert, kDelete };

struct TimeCode {
  TimeCodeFormat format = TimeCodeFormat::kT2;
  std::optional<std::int64_t> gps_seconds;  // T1
  std::optional<CivilDateTime> time;        // T2 (as the receiver gives it; see rollover.h)
  // The tail: always in T2, in T1 when it carries one.
  std::optional<int> tfom;
  std::optional<int> ffom;
  std::optional<LeapPending> leap;
  std::optional<bool> service_request;
  std::optional<bool> valid;
  bool checksum_verified = false;  // false only for a T1 without a tail
  friend bool operator==(const TimeCode&, const TimeCode&) = default;
};
Reading<TimeCode> ReadTimeCode(std::string_view reply);

// The checksum of a time code: the sum of the characters, modulo 256.
unsigned TimeCodeChecksum(std::string_view characters);

}  // namespace velk::status
