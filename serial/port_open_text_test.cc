#include "serial/port_open_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "failure/failure.h"

namespace velk {
namespace {

// What reading a text gives: the fields, or the location of its "Bad file name".
using Outcome = std::variant<PortOpenFields, FailureLocation>;

Outcome Read(std::string_view text) {
  try {
    return ParsePortOpenText(text);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kBadFileName);
    return failure.location;
  }
}

std::string Describe(const Outcome& outcome) {
  if (const auto* fields = std::get_if<PortOpenFields>(&outcome)) {
    return "COM" + std::to_string(fields->port) + " at " + std::to_string(fields->speed);
  }
  const auto& at = std::get<FailureLocation>(outcome);
  return "Bad file name at " + std::to_string(at.segment) + ":" + std::to_string(at.offset);
}

constexpr FailureLocation kName = location::kOpenPortName;
constexpr FailureLocation kFields = location::kOpenPortFields;

TEST(BuildPortOpenText, IsPlainConcatenation) {
  EXPECT_EQ(BuildPortOpenText("1", "9600"), "COM1:9600,N,8,1,RS,CS0,DS0");
  EXPECT_EQ(BuildPortOpenText("", ""), "COM:,N,8,1,RS,CS0,DS0");
  EXPECT_EQ(BuildPortOpenText(" 2x", "a,b"), "COM 2x:a,b,N,8,1,RS,CS0,DS0");
}

struct SettingsCase {
  std::string port_text;
  std::string baud_text;
  Outcome expected;
};

// The two settings as the program splices them. Whether the speed is one of the eleven is
// decided later, once the port has been looked up, so 38400 and 0 read as written here.
TEST(ParsePortOpenText, SettingsTable) {
  const std::string long_speed = std::string(102, '0') + "9600";  // text of exactly 128
  const SettingsCase cases[] = {
      {"1", "9600", PortOpenFields{1, 9600}},
      {"2", "9600", PortOpenFields{2, 9600}},
      {"3", "9600", kName},
      {"01", "9600", kName},
      {" 1", "9600", kName},
      {"", "9600", kName},
      {"1 ", "9600", kName},
      {"1:", "9600", kFields},  // "COM1::9600": a colon in the speed field
      {"1", "", PortOpenFields{1, 300}},
      {"1", " 9600 ", PortOpenFields{1, 9600}},
      {"1", "96 00", PortOpenFields{1, 9600}},
      {"1", "\t9600\t", PortOpenFields{1, 9600}},
      {"1", "19200", PortOpenFields{1, 19200}},
      {"1", "75", PortOpenFields{1, 75}},
      {"1", "38400", PortOpenFields{1, 38400}},
      {"1", "65535", PortOpenFields{1, 65535}},
      {"1", "0", PortOpenFields{1, 0}},
      {"1", "65536", kFields},
      {"1", "99999999999999999999999", kFields},
      {"1", "9600.0", kFields},
      {"1", "-9600", kFields},
      {"1", "abc", kFields},
      {"1", "9600,N,8,1", kFields},  // the fixed fields shift into the options
      {"1", "9600,", kFields},
      {"1", long_speed, PortOpenFields{1, 9600}},
      {"1", "0" + long_speed, kName},  // 129 characters
      {"3", "0" + long_speed, kName},
  };
  for (const SettingsCase& c : cases) {
    const Text text = BuildPortOpenText(c.port_text, c.baud_text);
    EXPECT_EQ(Describe(Read(text)), Describe(c.expected)) << "\"" << text << "\"";
  }
}

struct TextCase {
  std::string text;
  Outcome expected;
};

// Texts read directly: the device name, the fixed fields and which options are accepted.
TEST(ParsePortOpenText, FieldsAndOptionsTable) {
  const TextCase cases[] = {
      {"COM1:9600,N,8,1,RS,CS0,DS0", PortOpenFields{1, 9600}},
      {"com2:9600,n,8,1,rs,cs0,ds0", PortOpenFields{2, 9600}},
      {"COM1: 9 6 0 0 , n ,\t8 , 1 , r s , C S 0 , d s\t0 ", PortOpenFields{1, 9600}},
      {"COM1:9600,N,8,1,RS,CS0,DS0,CD0,OP0,BIN,PE,RB512,TB512", PortOpenFields{1, 9600}},
      {"COM1:9600,N,8,1,DS0,CS000,RS,RS", PortOpenFields{1, 9600}},
      {"COM1:,N,8,1,RS,CS0,DS0", PortOpenFields{1, 300}},
      // Not a serial port.
      {"COM1", kName},
      {"COM3:9600,N,8,1,RS,CS0,DS0", kName},
      {"LPT1:9600,N,8,1,RS,CS0,DS0", kName},
      {"COM1;9600,N,8,1,RS,CS0,DS0", kName},
      {"VELK.SET", kName},
      {"", kName},
      // The fixed fields: only N, 8 and 1, none left out.
      {"COM1:9600,E,8,1,RS,CS0,DS0", kFields},
      {"COM1:9600,N,7,1,RS,CS0,DS0", kFields},
      {"COM1:9600,N,8,2,RS,CS0,DS0", kFields},
      {"COM1:9600,,8,1,RS,CS0,DS0", kFields},
      {"COM1:9600,N,8,1", kFields},
      {"COM1:9600", kFields},
      {"COM1:", kFields},
      // RS, CS0 and DS0 must be there: left out, each asks for a line we never give.
      {"COM1:9600,N,8,1,CS0,DS0", kFields},
      {"COM1:9600,N,8,1,RS,DS0", kFields},
      {"COM1:9600,N,8,1,RS,CS0", kFields},
      // Options that would change the line or the bytes, or that cannot be read.
      {"COM1:9600,N,8,1,RS,CS0,DS0,LF", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,ASC", kFields},
      {"COM1:9600,N,8,1,RS,CS1000,DS0", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,CD1", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,OP10", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,RB1024", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,TB256", kFields},
      {"COM1:9600,N,8,1,RS,CS,DS0", kFields},
      {"COM1:9600,N,8,1,RS1,CS0,DS0", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,XYZ", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,", kFields},
      {"COM1:9600,N,8,1,RS,CS0,DS0,BIN1", kFields},
      {"COM1:9600,N,8,1,RS,CS0x,DS0", kFields},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Describe(Read(c.text)), Describe(c.expected)) << "\"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace velk
