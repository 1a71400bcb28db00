#include "tools/receiver/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::receiver {
namespace {

OptionsParse Parse(std::vector<std::string_view> args) {
  return ParseOptions(args);
}

TEST(OptionsTest, DefaultsAreAPlainReceiverAt9600) {
  const OptionsParse parsed = Parse({});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.speed, 9600u);
  EXPECT_TRUE(parsed.options.echo);
  EXPECT_EQ(parsed.options.link_name, "COM1");
  EXPECT_FALSE(parsed.options.link_dir);
  EXPECT_FALSE(parsed.options.start_utc);
}

TEST(OptionsTest, ReadsEveryOptionInBothForms) {
  const OptionsParse parsed =
      Parse({"--link", "/tmp/x", "--name=COM2", "--no-echo", "--speed", "1200", "--script=s.txt",
             "--hangup-after-pages", "3", "--hangup-after=2.5", "--flood", "20000", "--seed=99",
             "--start-time", "2024-03-15T12:00:00", "--log", "l.txt", "--print-path"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.link_dir, "/tmp/x");
  EXPECT_EQ(o.link_name, "COM2");
  EXPECT_FALSE(o.echo);
  EXPECT_EQ(o.speed, 1200u);
  EXPECT_EQ(o.script_path, "s.txt");
  EXPECT_EQ(o.hangup_after_pages, 3u);
  EXPECT_EQ(o.hangup_after_s, 2.5);
  EXPECT_EQ(o.flood_bytes_per_second, 20000.0);
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.start_utc, 1710504000);
  EXPECT_EQ(o.log_path, "l.txt");
  EXPECT_TRUE(o.print_path);
}

TEST(OptionsTest, RefusesWhatCannotBeRight) {
  const std::vector<std::vector<std::string_view>> bad = {
      {"--speed", "9601"},
      {"--speed", "fast"},
      {"--name", "a/b"},
      {"--name", ".."},
      {"--hangup-after-pages", "0"},
      {"--hangup-after", "-1"},
      {"--flood", "0"},
      {"--seed", "-3"},
      {"--start-time", "yesterday"},
      {"--link"},
      {"--no-echo=yes"},
      {"--colour"},
      {"COM1"},
  };
  for (const auto& args : bad) {
    const OptionsParse parsed = Parse(args);
    EXPECT_FALSE(parsed.error.empty()) << args.front();
  }
}

TEST(OptionsTest, HelpNamesEveryOptionAndTheScriptFormat) {
  EXPECT_TRUE(Parse({"--help"}).options.help);
  const std::string help = HelpText();
  for (const char* option :
       {"--link DIR", "--name NAME", "--no-echo", "--speed BPS", "--script FILE",
        "--hangup-after-pages N", "--hangup-after SECONDS", "--flood", "--seed N", "--start-time",
        "--log FILE", "--print-path", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.find("at SECONDS send BYTES"), std::string::npos);
}

}  // namespace
}  // namespace velk::receiver
