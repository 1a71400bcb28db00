// A strict JSON reader for the tests (RFC 8259: one value, nothing after it but blanks), so
// that a test can check what a peer program would parse: a message's keys, their kinds and
// values. A text that is not JSON gives nullopt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::harness {

struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
               std::shared_ptr<JsonObject>>
      value;

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
  const bool* Bool() const { return std::get_if<bool>(&value); }
  const double* Number() const { return std::get_if<double>(&value); }
  const std::string* String() const { return std::get_if<std::string>(&value); }
  const JsonArray* Array() const {
    const auto* a = std::get_if<std::shared_ptr<JsonArray>>(&value);
    return a ? a->get() : nullptr;
  }
  const JsonObject* Object() const {
    const auto* o = std::get_if<std::shared_ptr<JsonObject>>(&value);
    return o ? o->get() : nullptr;
  }
  // The member `key` of an object, or null when this is no object or has no such member.
  const JsonValue* Find(const std::string& key) const {
    const JsonObject* o = Object();
    if (o == nullptr) return nullptr;
    const auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
  }
};

class JsonReader {
 public:
  static std::optional<JsonValue> Parse(std::string_view text) {
    JsonReader reader(text);
    std::optional<JsonValue> value = reader.Value(0);
    reader.Blanks();
    if (!value || reader.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value(int depth) {
    if (depth > 64) return std::nullopt;
    Blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      std::optional<std::string> s = StringValue();
      if (!s) return std::nullopt;
      return JsonValue{std::move(*s)};
    }
    if (Word("true")) return JsonValue{true};
    if (Word("false")) return JsonValue{false};
    if (Word("null")) return JsonValue{nullptr};
    return NumberValue();
  }

  std::optional<JsonValue> ObjectValue(int depth) {
    ++at_;
    auto object = std::make_shared<JsonObject>();
    if (Take('}')) return JsonValue{object};
    do {
      Blanks();
      std::optional<std::string> key = StringValue();
      if (!key || !Take(':')) return std::nullopt;
      std::optional<JsonValue> member = Value(depth + 1);
      if (!member || object->contains(*key)) return std::nullopt;
      object->emplace(std::move(*key), std::move(*member));
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return JsonValue{object};
  }

  std::optional<JsonValue> ArrayValue(int depth) {
    ++at_;
    auto array = std::make_shared<JsonArray>();
    if (Take(']')) return JsonValue{array};
    do {
      std::optional<JsonValue> item = Value(depth + 1);
      if (!item) return std::nullopt;
      array->push_back(std::move(*item));
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return JsonValue{array};
  }

  std::optional<std::string> StringValue() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return std::nullopt;
          const std::string hex(text_.substr(at_, 4));
          char* end = nullptr;
          const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return std::nullopt;
          at_ += 4;
          std::uint32_t point = static_cast<std::uint32_t>(code);
          // A character past the first plane comes as a surrogate pair: \uD83D\uDE00.
          if (point >= 0xd800 && point < 0xdc00 && text_.substr(at_, 2) == "\\u") {
            const std::string low_hex(text_.substr(at_ + 2, 4));
            const unsigned long low = std::strtoul(low_hex.c_str(), &end, 16);
            if (end == low_hex.c_str() + 4 && low >= 0xdc00 && low < 0xe000) {
              point =
                  0x10000 + ((point - 0xd800) << 10) + (static_cast<std::uint32_t>(low) - 0xdc00);
              at_ += 6;
            }
          }
          Utf8(point, out);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  static void Utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  std::optional<JsonValue> NumberValue() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && text_[at_ - whole] == '0')) return std::nullopt;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return std::nullopt;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return std::nullopt;
    }
    return JsonValue{std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr)};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace velk::harness
