// The JSON writer: commas, nesting, and no value that can escape its string.
#include "dashboard/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::dashboard {
namespace {

TEST(JsonWriter, PlacesCommasInNestedContainers) {
  JsonWriter json;
  json.BeginObject().Key("a").BeginArray().Int(1).Int(2).BeginArray().EndArray().EndArray();
  json.Key("b").BeginObject().Key("c").Bool(true).Key("d").Null().EndObject();
  json.Key("e").Optional(std::optional<int>{}).Key("f").Optional(std::optional<double>{0.5});
  json.EndObject();
  EXPECT_EQ(json.text(), R"({"a":[1,2,[]],"b":{"c":true,"d":null},"e":null,"f":0.5})");
}

TEST(JsonWriter, StringsFromTheLineStayStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"<script>alert(1)</script> & co", R"("<script>alert(1)</script> & co")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\r\nend\x01", R"("line\r\nend\u0001")"},
      {"\xDB"
       "A\xB0",
       "\"\u2588A\u2591\""},               // not UTF-8: code page 437's blocks
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // UTF-8 kept
  };
  for (const Case& c : cases) {
    JsonWriter json;
    json.String(c.in);
    EXPECT_EQ(json.text(), c.out) << c.in;
  }
}

TEST(JsonWriter, NumbersThatAreNotFiniteAreNull) {
  JsonWriter json;
  json.BeginArray().Number(std::nan("")).Number(std::numeric_limits<double>::infinity());
  json.Number(-2.60128e-9).Int(-7).EndArray();
  EXPECT_EQ(json.text(), "[null,null,-2.60128e-09,-7]");
}

}  // namespace
}  // namespace velk::dashboard
