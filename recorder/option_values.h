// The checks of velkd's option values, one per kind of value. Each takes the text as written
// and gives the value, or nullopt when the text is not one the option accepts; the caller
// names the option in its message. Whole texts only: "10x", " 10" or "" are refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/config.h"

namespace velk::recorder {

// The line speeds velkd sets, in bits per second.
inline constexpr auto kRecorderSpeeds =
    std::to_array<unsigned>({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200});

struct NamedLineFormat {
  std::string_view name;
  LineFormat format;
};
inline constexpr auto kLineFormats = std::to_array<NamedLineFormat>({
    {"8N1", {8, Parity::kNone, 1}},
    {"7O1", {7, Parity::kOdd, 1}},
    {"7E1", {7, Parity::kEven, 1}},
    {"7N2", {7, Parity::kNone, 2}},
    {"8N2", {8, Parity::kNone, 2}},
});

inline constexpr std::size_t kNameLimit = 64;
inline constexpr double kLongestIntervalS = 86400;

std::optional<unsigned> SpeedValue(std::string_view text);
// The format's name in either case: "7o1" is 7O1.
std::optional<LineFormat> LineFormatValue(std::string_view text);
// Seconds, whole or with decimals, from 1 to a day.
std::optional<double> IntervalValue(std::string_view text);
// A number from `low` to `high`: a sign, decimals and an exponent allowed ("1e-6", "-0.02").
std::optional<double> RealValue(std::string_view text, double low, double high);
// A number as RealValue reads it back, shortest form ("1e-09", "3600").
std::string NumberText(double value);
// Seconds, whole or with decimals, from `low` to `high`.
std::optional<double> SecondsValue(std::string_view text, double low, double high);
// A decimal integer from `low` to `high`.
std::optional<std::int64_t> IntegerValue(std::string_view text, std::int64_t low,
                                         std::int64_t high);
// A receiver name: letters, digits, '-', '_' and '.', not starting with '.', at most 64
// characters. It names files and metric labels, so nothing else may pass.
bool IsReceiverName(std::string_view text);
// ADDR:PORT where ADDR is an IPv4 address, "localhost" or an IPv6 address in brackets, and
// PORT is 1 to 65535.
bool IsListenAddress(std::string_view text);
// --mqtt: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (a "/" after it allowed), HOST a name, an
// IPv4 address or an IPv6 address in brackets (given to the client without them); the port
// 1883, or 8883 for mqtts://, unless the URL says. A URL with a user or password in it is
// refused: the command line is seen by every user of the machine. nullopt, with the reason in
// *why, for any other text.
std::optional<MqttConfig> MqttUrlValue(std::string_view text, std::string* why);
// --share-group: a group's name as the system's tools take it (a letter or '_', then letters,
// digits, '_', '-', up to 32) or its number.
bool IsGroupName(std::string_view text);
// --mqtt-prefix: MQTT topic levels of letters, digits, '_' and '-', split by single '/'.
bool IsTopicPrefix(std::string_view text);
// A moment for export: POSIX seconds (decimals allowed), or ISO 8601 UTC:
// YYYY-MM-DD, YYYY-MM-DDTHH:MM, YYYY-MM-DDTHH:MM:SS, seconds with up to 9 decimals (kept to the
// millisecond), 'T' or a space between date and time, and an optional 'Z' or "+00:00".
// Gives UTC milliseconds since the epoch.
std::optional<std::int64_t> MomentValue(std::string_view text);

}  // namespace velk::recorder
