// A small JSON writer for the dashboard's API: objects, arrays and values appended in order,
// the commas placed for the caller. Strings are escaped as JSON requires and made valid UTF-8
// first (a byte from the line that is not UTF-8 is taken as code page 437), so no value can
// break out of its string; a number that is not finite is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::dashboard {

class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  // The next value is this member's.
  JsonWriter& Key(std::string_view key);

  JsonWriter& Null();
  JsonWriter& Bool(bool value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Number(double value);
  JsonWriter& String(std::string_view text);
  template <typename T>
  JsonWriter& Optional(const std::optional<T>& value) {
    if (!value) return Null();
    if constexpr (std::is_same_v<T, bool>) {
      return Bool(*value);
    } else if constexpr (std::is_integral_v<T>) {
      return Int(*value);
    } else if constexpr (std::is_floating_point_v<T>) {
      return Number(*value);
    } else {
      return String(*value);
    }
  }

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  JsonWriter& Open(char c);
  JsonWriter& Close(char c);
  void Separate();

  std::string out_;
  std::vector<bool> first_;  // per open container: no value written in it yet
  bool after_key_ = false;
};

}  // namespace velk::dashboard
