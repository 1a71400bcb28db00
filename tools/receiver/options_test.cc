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
  EXPECT_FALSE(parsed.options.echo) << "the model's habit";
  EXPECT_EQ(parsed.options.link_name, "COM1");
  EXPECT_FALSE(parsed.options.link_dir);
  EXPECT_FALSE(parsed.options.start_utc);
  EXPECT_EQ(parsed.options.start_phase, Phase::kLocked);
  EXPECT_EQ(parsed.options.frame, k8N1);
  EXPECT_EQ(parsed.options.time_scale, 1.0);
  EXPECT_FALSE(parsed.options.exit_on_close);
}

TEST(OptionsTest, ReadsTheScenario) {
  const OptionsParse parsed =
      Parse({"--start-state", "Warming", "--antenna-off=3600", "--antenna-on", "7200.5",
             "--rollover", "--leap-second", "-", "--cut-pages", "3", "--silent-after", "90",
             "--time-scale", "86400", "--frame", "7O1", "--exit-on-close"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.start_phase, Phase::kWarming);
  EXPECT_EQ(o.antenna_off_s, 3600.0);
  EXPECT_EQ(o.antenna_on_s, 7200.5);
  EXPECT_TRUE(o.rolled_over);
  EXPECT_EQ(o.leap_pending, '-');
  EXPECT_EQ(o.cut_every_pages, 3u);
  EXPECT_EQ(o.silent_after_s, 90.0);
  EXPECT_EQ(o.time_scale, 86400.0);
  EXPECT_EQ(o.frame, k7O1);
  EXPECT_TRUE(o.exit_on_close);
  EXPECT_EQ(Parse({"--start-state", "power-up"}).options.start_phase, Phase::kWarming);
}

TEST(OptionsTest, ReadsEveryOptionInBothForms) {
  const OptionsParse parsed = Parse({"--link",
                                     "/tmp/x",
                                     "--name=COM2",
                                     "--no-echo",
                                     "--model",
                                     "Z3805A",
                                     "--speed",
                                     "1200",
                                     "--script=s.txt",
                                     "--hangup-after-pages",
                                     "3",
                                     "--hangup-after=2.5",
                                     "--flood",
                                     "20000",
                                     "--seed=99",
                                     "--start-time",
                                     "2024-03-15T12:00:00",
                                     "--log",
                                     "l.txt",
                                     "--sent-log=s.log",
                                     "--print-path"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.link_dir, "/tmp/x");
  EXPECT_EQ(o.link_name, "COM2");
  EXPECT_EQ(o.echo, false);
  EXPECT_EQ(o.model, Model::kZ3805A);
  EXPECT_EQ(Parse({"--model=58503a", "--echo"}).options.model, Model::k58503A);
  EXPECT_EQ(Parse({"--echo"}).options.echo, true);
  EXPECT_EQ(o.speed, 1200u);
  EXPECT_EQ(o.script_path, "s.txt");
  EXPECT_EQ(o.hangup_after_pages, 3u);
  EXPECT_EQ(o.hangup_after_s, 2.5);
  EXPECT_EQ(o.flood_bytes_per_second, 20000.0);
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.start_utc, 1710504000);
  EXPECT_EQ(o.log_path, "l.txt");
  EXPECT_EQ(o.sent_log_path, "s.log");
  EXPECT_TRUE(o.print_path);
}

TEST(OptionsTest, TheOscillatorsTruthIsMadeByItsOptions) {
  EXPECT_FALSE(Parse({"--seed", "4"}).options.oscillator) << "the made-up waves without them";
  const OptionsParse parsed =
      Parse({"--ageing", "-5e-11", "--white-pm=2e-9", "--flicker-pm", "1e-9", "--temperature-swing",
             "3e-11", "--efc-hz-per-percent", "0.01", "--holdover-offset", "2e-11"});
  ASSERT_EQ(parsed.error, "");
  ASSERT_TRUE(parsed.options.oscillator);
  const OscillatorConfig& c = *parsed.options.oscillator;
  EXPECT_EQ(c.ageing_per_day, -5e-11);
  EXPECT_EQ(c.white_pm_s, 2e-9);
  EXPECT_EQ(c.flicker_pm_s, 1e-9);
  EXPECT_EQ(c.swing, 3e-11);
  EXPECT_EQ(c.hz_per_percent, 0.01);
  EXPECT_EQ(c.holdover_offset, 2e-11);
  // One option alone leaves the others at the model's defaults.
  const OptionsParse one = Parse({"--white-pm", "1e-9"});
  ASSERT_TRUE(one.options.oscillator);
  EXPECT_EQ(one.options.oscillator->ageing_per_day, 0);
  EXPECT_EQ(one.options.oscillator->hz_per_percent, OscillatorConfig{}.hz_per_percent);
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
      {"--model", "z3815a"},
      {"--model", "guide"},
      {"--model"},
      {"--colour"},
      {"--start-state", "asleep"},
      {"--antenna-off", "-1"},
      {"--antenna-on", "later"},
      {"--leap-second", "1"},
      {"--cut-pages", "0"},
      {"--silent-after", "nan"},
      {"--time-scale", "0"},
      {"--time-scale", "inf"},
      {"--time-offset", "nan"},
      {"--time-offset", "0.5", "--time-scale", "60"},
      {"--time-offset", "0", "--start-time", "2026-01-01T00:00:00"},
      {"--frame", "9N1"},
      {"--rollover=yes"},
      {"--ageing", "1e-5"},
      {"--ageing", "nan"},
      {"--white-pm", "-1e-9"},
      {"--flicker-pm", "0.01"},
      {"--temperature-swing", "-1e-11"},
      {"--efc-hz-per-percent", "0"},
      {"--efc-hz-per-percent", "inf"},
      {"--holdover-offset", "2e-6"},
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
  for (const char* option : {"--link DIR",
                             "--name NAME",
                             "--no-echo",
                             "--echo",
                             "--model MODEL",
                             "--speed BPS",
                             "--script FILE",
                             "--hangup-after-pages N",
                             "--hangup-after SECONDS",
                             "--flood",
                             "--seed N",
                             "--start-time",
                             "--log FILE",
                             "--print-path",
                             "--help",
                             "--start-state STATE",
                             "--antenna-off SECONDS",
                             "--antenna-on SECONDS",
                             "--rollover",
                             "--leap-second",
                             "--cut-pages N",
                             "--silent-after SECONDS",
                             "--time-scale N",
                             "--frame FRAME",
                             "--exit-on-close",
                             "--ageing PER_DAY",
                             "--white-pm SECONDS",
                             "--flicker-pm SECONDS",
                             "--temperature-swing FRACTION",
                             "--efc-hz-per-percent HZ",
                             "--holdover-offset FRACTION",
                             "OSCILLATOR:"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const char* action : {"at SECONDS send BYTES", "at SECONDS mode PHASE",
                             "at SECONDS antenna off", "at SECONDS silent"}) {
    EXPECT_NE(help.find(action), std::string::npos) << action;
  }
}

}  // namespace
}  // namespace velk::receiver
