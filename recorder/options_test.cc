#include "recorder/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim_files.h"

namespace velk::recorder {
namespace {

// velk's settings files in memory: FilesFor gives a view in which VELK.SET is the file put
// under `path`; PortDevice names the port and the path it was asked for, so a test sees both.
class FakeSettingsPlace : public SettingsPlace {
 public:
  void Put(const std::string& path, std::string_view bytes) {
    files_[path].PutFile("VELK.SET", bytes);
  }

  std::unique_ptr<FileSystem> FilesFor(std::string_view path) override {
    return std::make_unique<View>(files_[std::string(path)]);
  }
  std::string PortDevice(std::string_view path, int port) override {
    return "port " + std::to_string(port) + " of " + std::string(path);
  }

 private:
  class View : public FileSystem {
   public:
    explicit View(sim::SimFileSystem& files) : files_(files) {}
    std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                              FileCondition& condition) override {
      return files_.OpenForReading(name, condition);
    }

   private:
    sim::SimFileSystem& files_;
  };
  std::map<std::string, sim::SimFileSystem> files_;
};

// A folder of configuration files, removed afterwards.
class ConfigFolder {
 public:
  ConfigFolder() {
    char pattern[] = "/tmp/velkd-options-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ConfigFolder() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = path_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using Change = std::function<void(RecorderConfig&)>;

RecorderConfig Expected(const Change& change) {
  RecorderConfig config;
  config.device = "/dev/gps";
  change(config);
  return config;
}

struct Case {
  std::string name;
  std::vector<std::string> arguments;
  Change change;           // applied to the defaults (with --device /dev/gps), when it runs
  std::string error = "";  // the exact line, when it is refused
};

ParsedOptions Parse(const std::vector<std::string>& arguments, SettingsPlace* place = nullptr) {
  return ParseOptions(arguments, place);
}

void Check(const Case& c, const ParsedOptions& parsed) {
  SCOPED_TRACE(c.name);
  if (!c.error.empty()) {
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr) << "accepted";
    EXPECT_EQ(error->line, c.error);
    return;
  }
  const auto* run = std::get_if<recorder::Run>(&parsed);
  ASSERT_NE(run, nullptr) << (std::holds_alternative<UsageError>(parsed)
                                  ? std::get<UsageError>(parsed).line
                                  : "not a run");
  EXPECT_EQ(run->config, Expected(c.change));
}

auto Nothing = [](RecorderConfig&) {};

TEST(OptionsTest, CommandLines) {
  const std::vector<Case> cases = {
      {"defaults", {"--device", "/dev/gps"}, Nothing},
      {"every option",
       {"--device",
        "/dev/gps",
        "--speed",
        "115200",
        "--line",
        "7O1",
        "--interval",
        "2.5",
        "--page-interval",
        "30",
        "--data",
        "/var/lib/velk/lab",
        "--name",
        "lab-1_a.b",
        "--on-event",
        "/usr/local/bin/tell",
        "--keep-days",
        "365",
        "--tfom-above",
        "4",
        "--silent-after",
        "5",
        "--event-hold",
        "0",
        "--event-limit",
        "20",
        "--listen",
        "[::1]:9100",
        "--share",
        "/run/velk",
        "--share-port",
        "2",
        "--holdover-limit",
        "5e-7",
        "--budget-warn",
        "0",
        "--efc-warn-days",
        "90",
        "--efc-hz-per-percent",
        "-0.012"},
       [](RecorderConfig& c) {
         c.speed = 115200;
         c.line = {7, Parity::kOdd, 1};
         c.interval_s = 2.5;
         c.page_interval_s = 30;
         c.data_dir = "/var/lib/velk/lab";
         c.name = "lab-1_a.b";
         c.on_event = "/usr/local/bin/tell";
         c.keep_days = 365;
         c.tfom_threshold = 4;
         c.silent_intervals = 5;
         c.event_hold_s = 0;
         c.event_limit = 20;
         c.listen = "[::1]:9100";
         c.share_dir = "/run/velk";
         c.share_port = 2;
         c.holdover_limit_s = 5e-7;
         c.budget_warn_s = std::nullopt;
         c.efc_warn_days = 90;
         c.efc_hz_per_percent = -0.012;
       }},
      {"name=value form",
       {"--device=/dev/gps", "--speed=4800"},
       [](RecorderConfig& c) { c.speed = 4800; }},
      {"line in lower case",
       {"--device", "/dev/gps", "--line", "7e1"},
       [](RecorderConfig& c) {
         c.line = {7, Parity::kEven, 1};
       }},
      {"8N2",
       {"--device", "/dev/gps", "--line", "8N2"},
       [](RecorderConfig& c) {
         c.line = {8, Parity::kNone, 2};
       }},
      {"slowest interval",
       {"--device", "/dev/gps", "--interval", "1"},
       [](RecorderConfig& c) { c.interval_s = 1; }},
      {"tfom 0",
       {"--device", "/dev/gps", "--tfom-above", "0"},
       [](RecorderConfig& c) { c.tfom_threshold = 0; }},
      {"listen on all",
       {"--device", "/dev/gps", "--listen", "0.0.0.0:80"},
       [](RecorderConfig& c) { c.listen = "0.0.0.0:80"; }},
      {"the line over TCP, read-only and refusing a second client",
       {"--device", "/dev/gps", "--line-port", "127.0.0.1:9731"},
       [](RecorderConfig& c) { c.line_port = "127.0.0.1:9731"; }},
      {"the line over TCP to the network, waiting, writes allowed",
       {"--device", "/dev/gps", "--line-port", "[::]:2000", "--line-port-busy", "wait",
        "--line-port-writes"},
       [](RecorderConfig& c) {
         c.line_port = "[::]:2000";
         c.line_port_busy = WhenBusy::kWait;
         c.line_port_writes = true;
       }},
      {"host names allowed",
       {"--device", "/dev/gps", "--allow-host", "Lab.Example.", "--allow-host", "192.168.1.20"},
       [](RecorderConfig& c) {
         c.allowed_hosts = {"lab.example", "::ffff:192.168.1.20"};
       }},

      {"no device", {}, nullptr, "no device: give --device PATH or --settings PATH"},
      {"empty device", {"--device", ""}, nullptr, "--device: needs a device path"},
      {"device without value", {"--device"}, nullptr, "--device: needs a value"},
      {"device twice",
       {"--device", "a", "--device", "b"},
       nullptr,
       "--device: given more than once"},
      {"unknown option",
       {"--device", "/dev/gps", "--baud", "9600"},
       nullptr,
       "--baud: no such option (velkd --help lists them)"},
      {"stray argument",
       {"--device", "/dev/gps", "now"},
       nullptr,
       "unexpected argument \"now\" (velkd --help lists the options)"},
      {"speed not a rate",
       {"--device", "/dev/gps", "--speed", "9601"},
       nullptr,
       "--speed 9601: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"speed below the rates",
       {"--device", "/dev/gps", "--speed", "300"},
       nullptr,
       "--speed 300: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"a line end in a value",
       {"--device", "/dev/gps", "--speed", "96\n00\x1b[2J"},
       nullptr,
       "--speed 96?00?[2J: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"speed with sign",
       {"--device", "/dev/gps", "--speed", "+9600"},
       nullptr,
       "--speed +9600: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"line unknown",
       {"--device", "/dev/gps", "--line", "8E1"},
       nullptr,
       "--line 8E1: use 8N1, 7O1, 7E1, 7N2, 8N2 or auto"},
      {"interval below 1",
       {"--device", "/dev/gps", "--interval", "0.5"},
       nullptr,
       "--interval 0.5: use seconds from 1 to 86400"},
      {"interval with unit",
       {"--device", "/dev/gps", "--interval", "10s"},
       nullptr,
       "--interval 10s: use seconds from 1 to 86400"},
      {"interval not finite",
       {"--device", "/dev/gps", "--interval", "inf"},
       nullptr,
       "--interval inf: use seconds from 1 to 86400"},
      {"page interval 0",
       {"--device", "/dev/gps", "--page-interval", "0"},
       nullptr,
       "--page-interval 0: use seconds from 1 to 86400"},
      {"name with slash",
       {"--device", "/dev/gps", "--name", "../etc"},
       nullptr,
       "--name ../etc: use up to 64 letters, digits, '-', '_' and '.', not starting with "
       "'.'"},
      {"name with space",
       {"--device", "/dev/gps", "--name", "lab 1"},
       nullptr,
       "--name lab 1: use up to 64 letters, digits, '-', '_' and '.', not starting with "
       "'.'"},
      {"name dot-dot",
       {"--device", "/dev/gps", "--name", ".."},
       nullptr,
       "--name ..: use up to 64 letters, digits, '-', '_' and '.', not starting with "
       "'.'"},
      {"holdover-limit 0",
       {"--device", "/dev/gps", "--holdover-limit", "0"},
       nullptr,
       "--holdover-limit 0: use a number from 1e-09 to 1"},
      {"efc scale 0",
       {"--device", "/dev/gps", "--efc-hz-per-percent", "0"},
       nullptr,
       "--efc-hz-per-percent 0: the scale cannot be 0"},
      {"efc scale not a number",
       {"--device", "/dev/gps", "--efc-hz-per-percent", "nan"},
       nullptr,
       "--efc-hz-per-percent nan: use a number from -1000 to 1000"},
      {"keep-days 0",
       {"--device", "/dev/gps", "--keep-days", "0"},
       nullptr,
       "--keep-days 0: use a whole number from 1 to 36500"},
      {"tfom-above 10",
       {"--device", "/dev/gps", "--tfom-above", "10"},
       nullptr,
       "--tfom-above 10: use a whole number from 0 to 9"},
      {"silent-after negative",
       {"--device", "/dev/gps", "--silent-after", "-1"},
       nullptr,
       "--silent-after -1: use a whole number from 1 to 1000"},
      {"event-hold past a day",
       {"--device", "/dev/gps", "--event-hold", "90000"},
       nullptr,
       "--event-hold 90000: use a number from 0 to 86400"},
      {"event-limit negative",
       {"--device", "/dev/gps", "--event-limit", "-1"},
       nullptr,
       "--event-limit -1: use a whole number from 0 to 1000"},
      {"listen without port",
       {"--device", "/dev/gps", "--listen", "127.0.0.1"},
       nullptr,
       "--listen 127.0.0.1: use ADDR:PORT, such as 127.0.0.1:9730 or [::1]:9730"},
      {"listen port 0",
       {"--device", "/dev/gps", "--listen", "127.0.0.1:0"},
       nullptr,
       "--listen 127.0.0.1:0: use ADDR:PORT, such as 127.0.0.1:9730 or [::1]:9730"},
      {"listen bad address",
       {"--device", "/dev/gps", "--listen", "300.1.1.1:80"},
       nullptr,
       "--listen 300.1.1.1:80: use ADDR:PORT, such as 127.0.0.1:9730 or [::1]:9730"},
      {"host name with a port",
       {"--device", "/dev/gps", "--allow-host", "lab.example:80"},
       nullptr,
       "--allow-host lab.example:80: use a host name (letters, digits, '-' and '.') or an "
       "address, without a port"},
      {"host name wildcard",
       {"--device", "/dev/gps", "--allow-host", "*"},
       nullptr,
       "--allow-host *: use a host name (letters, digits, '-' and '.') or an address, without a "
       "port"},
      {"empty program",
       {"--device", "/dev/gps", "--on-event", ""},
       nullptr,
       "--on-event: needs a program"},
      {"line port without a port",
       {"--device", "/dev/gps", "--line-port", "2000"},
       nullptr,
       "--line-port 2000: use ADDR:PORT, such as 127.0.0.1:9731 or [::1]:9731"},
      {"line port on the dashboard's address",
       {"--device", "/dev/gps", "--line-port", "127.0.0.1:9730"},
       nullptr,
       "--line-port 127.0.0.1:9730: that is --listen's address"},
      {"line port busy neither wait nor refuse",
       {"--device", "/dev/gps", "--line-port", "127.0.0.1:9731", "--line-port-busy", "queue"},
       nullptr,
       "--line-port-busy queue: use wait or refuse"},
      {"line port busy without a line port",
       {"--device", "/dev/gps", "--line-port-busy", "wait"},
       nullptr,
       "--line-port-busy: needs --line-port ADDR:PORT"},
      {"line port writes without a line port",
       {"--device", "/dev/gps", "--line-port-writes"},
       nullptr,
       "--line-port-writes: needs --line-port ADDR:PORT"},
      {"share port without a share",
       {"--device", "/dev/gps", "--share-port", "2"},
       nullptr,
       "--share-port: needs --share DIR"},
      {"share port 3",
       {"--device", "/dev/gps", "--share", "/run/velk", "--share-port", "3"},
       nullptr,
       "--share-port 3: use a whole number from 1 to 2"},
      {"the device is the shared line",
       {"--device", "/run/velk/./COM1", "--share", "/run/velk/"},
       nullptr,
       "--share /run/velk/: /run/velk/COM1 would be the receiver's device too; share another "
       "folder or port"},
      {"settings refused without a place",
       {"--settings", "VELK.SET"},
       nullptr,
       "--settings: not available here"},
      {"mqtt with everything",
       {"--device", "/dev/gps", "--mqtt", "mqtts://broker.lan", "--mqtt-ca", "/etc/velk/ca.crt",
        "--mqtt-login", "/etc/velk/mqtt.login", "--mqtt-prefix", "ha/home"},
       [](RecorderConfig& c) {
         c.mqtt = MqttConfig{.tls = true,
                             .host = "broker.lan",
                             .port = 8883,
                             .ca_file = "/etc/velk/ca.crt",
                             .login_file = "/etc/velk/mqtt.login",
                             .prefix = "ha/home"};
       }},
      {"a group for the shared line",
       {"--device", "/dev/gps", "--share", "/run/velk/lab", "--share-group", "velk"},
       [](RecorderConfig& c) {
         c.share_dir = "/run/velk/lab";
         c.share_group = "velk";
       }},
      {"a share group without a share",
       {"--device", "/dev/gps", "--share-group", "velk"},
       nullptr,
       "--share-group: needs --share DIR"},
      {"a share group that is no group's name",
       {"--device", "/dev/gps", "--share", "/run/velk/lab", "--share-group", "velk;id"},
       nullptr,
       "--share-group velk;id: use a group's name or number"},
      {"mqtt's companions without it",
       {"--device", "/dev/gps", "--mqtt-login", "/etc/velk/mqtt.login"},
       nullptr,
       "--mqtt-login: needs --mqtt URL"},
      {"a certificate authority for plain mqtt",
       {"--device", "/dev/gps", "--mqtt", "mqtt://broker", "--mqtt-ca", "/etc/velk/ca.crt"},
       nullptr,
       "--mqtt-ca: needs an mqtts:// URL"},
      {"a password in the url",
       {"--device", "/dev/gps", "--mqtt", "mqtt://me:secret@broker"},
       nullptr,
       "--mqtt mqtt://me:secret@broker: put the user and password in a file given with "
       "--mqtt-login, not in the URL"},
      {"a prefix with a wildcard",
       {"--device", "/dev/gps", "--mqtt", "mqtt://broker", "--mqtt-prefix", "home/#"},
       nullptr,
       "--mqtt-prefix home/#: use letters, digits, '_' and '-', levels split by '/'"},
      {"time service with both outputs",
       {"--device", "/dev/gps", "--time-service", "--time-delay", "0.035", "--time-max-tfom", "3",
        "--time-in-holdover", "600", "--chrony-sock", "/run/chrony.velkd.sock", "--shm-unit", "2"},
       [](RecorderConfig& c) {
         c.time_service = true;
         c.time_delay_s = 0.035;
         c.time_max_tfom = 3;
         c.time_in_holdover_s = 600;
         c.chrony_sock = "/run/chrony.velkd.sock";
         c.shm_unit = 2;
       }},
      {"time service alone",
       {"--device", "/dev/gps", "--time-service"},
       [](RecorderConfig& c) { c.time_service = true; }},
      {"time output without the service",
       {"--device", "/dev/gps", "--shm-unit", "0"},
       nullptr,
       "--shm-unit: needs --time-service"},
      {"delay of a second",
       {"--device", "/dev/gps", "--time-service", "--time-delay", "1"},
       nullptr,
       "--time-delay 1: use seconds from 0 to 0.999"},
      {"TFOM 10",
       {"--device", "/dev/gps", "--time-service", "--time-max-tfom", "10"},
       nullptr,
       "--time-max-tfom 10: use a whole number from 0 to 9"},
      {"negative holdover",
       {"--device", "/dev/gps", "--time-service", "--time-in-holdover", "-1"},
       nullptr,
       "--time-in-holdover -1: use seconds from 0 to 2592000"},
      {"relative socket path",
       {"--device", "/dev/gps", "--time-service", "--chrony-sock", "chrony.sock"},
       nullptr,
       "--chrony-sock chrony.sock: use the absolute path of chronyd's refclock SOCK line, at "
       "most 107 bytes"},
      {"unit 256",
       {"--device", "/dev/gps", "--time-service", "--shm-unit", "256"},
       nullptr,
       "--shm-unit 256: use a whole number from 0 to 255"},
  };
  for (const Case& c : cases) Check(c, Parse(c.arguments));
}

TEST(OptionsTest, HelpAndVersionAreMessages) {
  const ParsedOptions parsed = Parse({"--help"});
  const auto* help = std::get_if<Message>(&parsed);
  ASSERT_NE(help, nullptr);
  for (const char* option :
       {"--device PATH",        "--speed N",          "--line FORMAT",    "--interval SECONDS",
        "--page-interval",      "--data DIR",         "--name NAME",      "--on-event PROGRAM",
        "--keep-days N",        "--tfom-above N",     "--silent-after N", "--event-hold SECONDS",
        "--event-limit N",      "--listen ADDR:PORT", "--share DIR",      "--share-port N",
        "--settings PATH",      "--mqtt URL",         "--mqtt-ca FILE",   "--mqtt-login FILE",
        "--mqtt-prefix PREFIX", "--config FILE",      "--version",        "export"}) {
    EXPECT_NE(help->text.find(option), std::string::npos) << option;
  }
  // --help wins over anything wrong beside it, as a user asking for help expects.
  EXPECT_TRUE(std::holds_alternative<Message>(Parse({"--speed", "7", "--help"})));

  const ParsedOptions export_help = Parse({"export", "--help"});
  ASSERT_TRUE(std::holds_alternative<Message>(export_help));
  EXPECT_NE(std::get<Message>(export_help).text.find("--what RECORDS"), std::string::npos);

  const ParsedOptions version = Parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<Message>(version));
  EXPECT_EQ(std::get<Message>(version).text, "velkd 0.1.0\n");
}

struct FileCase {
  std::string name;
  std::string file;
  std::vector<std::string> more;  // after --config FILE
  Change change;
  std::string error = "";  // "FILE" stands for the file's path
};

TEST(OptionsTest, ConfigurationFiles) {
  const std::vector<FileCase> cases = {
      {"every key",
       "# the lab's receiver\n"
       "device = \"/dev/gps\"\nspeed = 19200\nline = \"7N2\"\ninterval = 5\n"
       "page-interval = 120\ndata = \"/var/lib/velk/lab\"\nname = \"lab\"\n"
       "on-event = \"/etc/velk/hook\"\nkeep-days = 30\ntfom-above = 5\nsilent-after = 2\n"
       "event-hold = 120\nevent-limit = 0\nlisten = \"127.0.0.1:9731\"\nshare = "
       "\"/run/velk/lab\"\n",
       {},
       [](RecorderConfig& c) {
         c.speed = 19200;
         c.line = {7, Parity::kNone, 2};
         c.interval_s = 5;
         c.page_interval_s = 120;
         c.data_dir = "/var/lib/velk/lab";
         c.name = "lab";
         c.on_event = "/etc/velk/hook";
         c.keep_days = 30;
         c.tfom_threshold = 5;
         c.silent_intervals = 2;
         c.event_hold_s = 120;
         c.event_limit = 0;
         c.listen = "127.0.0.1:9731";
         c.share_dir = "/run/velk/lab";
       }},
      {"INI style, unquoted",
       "; comment\ndevice=/dev/gps\nspeed=4800\n",
       {},
       [](RecorderConfig& c) { c.speed = 4800; }},
      {"the command line wins",
       "device = \"/dev/other\"\nspeed = 4800\nname = \"lab\"\n",
       {"--device", "/dev/gps", "--speed", "2400"},
       [](RecorderConfig& c) {
         c.speed = 2400;
         c.name = "lab";
       }},
      {"a bad value names the option",
       "device = \"/dev/gps\"\nspeed = 14400\n",
       {},
       nullptr,
       "--speed 14400: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"a misspelt key",
       "device = \"/dev/gps\"\ninterwal = 5\n",
       {},
       nullptr,
       "--config FILE: unknown key \"interwal\" (the keys are the long option names)"},
      {"a line without a key",
       "device = \"/dev/gps\"\nfast\n",
       {},
       nullptr,
       "--config FILE: unknown key \"fast\" (the keys are the long option names)"},
      {"an unknown section",
       "[velkd]\ndevice = \"/dev/gps\"\n",
       {},
       nullptr,
       "--config FILE: unknown section [velkd] (only [export] has a meaning)"},
      {"a list for one value",
       "device = [\"/dev/gps\", \"/dev/other\"]\n",
       {},
       nullptr,
       "--device: given more than once"},
      {"no config inside a config",
       "device = \"/dev/gps\"\nconfig = \"/etc/passwd\"\n",
       {},
       nullptr,
       "--config FILE: config cannot be set in a configuration file"},
  };
  ConfigFolder folder;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileCase& c = cases[i];
    const std::string path = folder.Write("case" + std::to_string(i) + ".conf", c.file);
    std::vector<std::string> arguments = {"--config", path};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    std::string error = c.error;
    if (const auto at = error.find("FILE"); at != std::string::npos) error.replace(at, 4, path);
    Check({c.name, arguments, c.change, error}, Parse(arguments));
  }
  Check({"a missing file",
         {"--config", folder.path() + "/none.conf"},
         nullptr,
         "--config " + folder.path() + "/none.conf: cannot be read"},
        Parse({"--config", folder.path() + "/none.conf"}));
}

struct SettingsCase {
  std::string name;
  std::string file;  // VELK.SET, or empty for none there
  std::vector<std::string> more;
  Change change;
  std::string error = "";
};

TEST(OptionsTest, PortAndSpeedFromVelkSettings) {
  const std::string path = "/home/lab/velk/VELK.SET";
  const std::vector<SettingsCase> cases = {
      {"port 1",
       "1\r\n9600\r\n10\r\n0\r\nZ3815A\r\n",
       {},
       [&](RecorderConfig& c) { c.device = "port 1 of " + path; }},
      {"port 2 at 19200",
       "2,19200,10,0,Z3815A\r\n",
       {},
       [&](RecorderConfig& c) {
         c.device = "port 2 of " + path;
         c.speed = 19200;
       }},
      {"--device and --speed win",
       "2,19200,10,0,Z3815A\r\n",
       {"--device", "/dev/gps", "--speed", "4800"},
       [&](RecorderConfig& c) {
         c.device = "/dev/gps";
         c.speed = 4800;
       }},
      {"no settings file",
       "",
       {},
       nullptr,
       "--settings " + path + ": File not found (a velk settings file is needed)"},
      {"a cut-short settings file",
       "1,9600\r\n",
       {},
       nullptr,
       "--settings " + path + ": Input past end of file (a velk settings file is needed)"},
      {"port 3",
       "3,9600,10,0,Z3815A\r\n",
       {},
       nullptr,
       "--settings " + path +
           ": port \"3\" at \"9600\" is not a port velk would open (port 1 or 2)"},
      {"a speed velkd does not use",
       "1,300,10,0,Z3815A\r\n",
       {},
       nullptr,
       "--settings " + path +
           ": speed 300 is not one velkd uses; give --speed 1200, 2400, 4800, 9600, 19200, "
           "38400, 57600 or 115200"},
      {"a speed velkd does not use, given anew",
       "1,300,10,0,Z3815A\r\n",
       {"--speed", "1200"},
       [&](RecorderConfig& c) {
         c.device = "port 1 of " + path;
         c.speed = 1200;
       }},
  };
  for (const SettingsCase& c : cases) {
    FakeSettingsPlace place;
    if (!c.file.empty()) place.Put(path, c.file);
    std::vector<std::string> arguments = {"--settings", path};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    Check({c.name, arguments, c.change, c.error}, Parse(arguments, &place));
  }
}

struct ExportCase {
  std::string name;
  std::vector<std::string> arguments;
  std::function<void(ExportRequest&)> change;  // applied to data "/d", samples, csv
  std::string error = "";
};

TEST(OptionsTest, ExportCommandLines) {
  using What = ExportRequest::What;
  using Format = ExportRequest::Format;
  const std::vector<ExportCase> cases = {
      {"least", {"export", "--data", "/d", "--what", "samples"}, [](ExportRequest&) {}},
      {"everything",
       {"export", "--data", "/d", "--name", "lab", "--from", "2026-12-20T23:41:20.123Z", "--to",
        "1797811200", "--what", "pages", "--format", "jsonl"},
       [](ExportRequest& r) {
         r.name = "lab";
         r.from_ms = 1797810080123;
         r.to_ms = 1797811200000;
         r.what = What::kPages;
         r.format = Format::kJsonl;
       }},
      {"phase for Stable32",
       {"export", "--data", "/d", "--what", "phase", "--format", "stable32"},
       [](ExportRequest& r) {
         r.what = What::kPhase;
         r.format = Format::kStable32;
       }},
      {"holdovers",
       {"export", "--data", "/d", "--what", "holdovers", "--format", "jsonl"},
       [](ExportRequest& r) {
         r.what = What::kHoldovers;
         r.format = Format::kJsonl;
       }},
      {"phase for TimeLab",
       {"export", "--data", "/d", "--what", "phase", "--format", "timelab"},
       [](ExportRequest& r) {
         r.what = What::kPhase;
         r.format = Format::kTimeLab;
       }},
      {"satellites from a date",
       {"export", "--data", "/d", "--what", "satellites", "--from", "2026-12-20"},
       [](ExportRequest& r) {
         r.what = What::kSatellites;
         r.from_ms = 1797724800000;
       }},
      {"the recorder's data and name serve",
       {"--data", "/d", "--name", "lab", "export", "--what", "events"},
       [](ExportRequest& r) {
         r.name = "lab";
         r.what = What::kEvents;
       }},
      {"the current folder",
       {"export", "--what", "samples"},
       [](ExportRequest& r) { r.data_dir.assign(1, '.'); }},  // not = ".": -Wrestrict at -O3
      {"empty data",
       {"export", "--data", "", "--what", "samples"},
       nullptr,
       "export: --data: needs a folder"},
      {"from equal to to",
       {"export", "--data", "/d", "--what", "samples", "--from", "5", "--to", "5"},
       [](ExportRequest& r) {
         r.from_ms = 5000;
         r.to_ms = 5000;
       }},

      {"raw csv",
       {"export", "--data", "/d", "--what", "pages", "--raw"},
       [](ExportRequest& r) {
         r.what = What::kPages;
         r.raw = true;
       }},
      {"raw JSON lines",
       {"export", "--data", "/d", "--what", "pages", "--format", "jsonl", "--raw"},
       nullptr,
       "export: --raw is for csv (JSON lines always escape control characters)"},
      {"no what",
       {"export", "--data", "/d"},
       nullptr,
       "export: --what is needed: samples, satellites, events, pages, phase or holdovers"},
      {"unknown what",
       {"export", "--data", "/d", "--what", "sample"},
       nullptr,
       "export: --what sample: use samples, satellites, events, pages, phase or holdovers"},
      {"unknown format",
       {"export", "--data", "/d", "--what", "samples", "--format", "json"},
       nullptr,
       "export: --format json: use csv or jsonl"},
      {"a phase form for other records",
       {"export", "--data", "/d", "--what", "samples", "--format", "timelab"},
       nullptr,
       "export: --format timelab: use csv or jsonl"},
      {"JSON lines for phase",
       {"export", "--data", "/d", "--what", "phase", "--format", "jsonl"},
       nullptr,
       "export: --format jsonl: use csv, timelab or stable32 for phase"},
      {"raw phase",
       {"export", "--data", "/d", "--what", "phase", "--raw"},
       nullptr,
       "export: --raw is for the records' text, not phase"},
      {"bad time",
       {"export", "--data", "/d", "--what", "samples", "--from", "2026-13-01"},
       nullptr,
       "export: --from 2026-13-01: use ISO 8601 UTC (2026-12-20T23:41:20Z) or POSIX "
       "seconds"},
      {"local time",
       {"export", "--data", "/d", "--what", "samples", "--to", "2026-12-20T10:00+01:00"},
       nullptr,
       "export: --to 2026-12-20T10:00+01:00: use ISO 8601 UTC (2026-12-20T23:41:20Z) or "
       "POSIX seconds"},
      {"backwards",
       {"export", "--data", "/d", "--what", "samples", "--from", "20", "--to", "10"},
       nullptr,
       "export: --from 20 is after --to 10"},
      {"unsafe name",
       {"export", "--data", "/d", "--what", "samples", "--name", "a/b"},
       nullptr,
       "export: --name a/b: use up to 64 letters, digits, '-', '_' and '.', not starting "
       "with '.'"},
      {"unknown option",
       {"export", "--data", "/d", "--what", "samples", "--since", "1"},
       nullptr,
       "export: --since: no such option (velkd --help lists them)"},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedOptions parsed = Parse(c.arguments);
    if (!c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
      EXPECT_EQ(std::get<UsageError>(parsed).line, c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Export>(parsed))
        << (std::holds_alternative<UsageError>(parsed) ? std::get<UsageError>(parsed).line : "");
    ExportRequest expected;
    expected.data_dir = "/d";
    c.change(expected);
    const ExportRequest& got = std::get<Export>(parsed).request;
    EXPECT_EQ(got.data_dir, expected.data_dir);
    EXPECT_EQ(got.name, expected.name);
    EXPECT_EQ(got.from_ms, expected.from_ms);
    EXPECT_EQ(got.to_ms, expected.to_ms);
    EXPECT_EQ(got.what, expected.what);
    EXPECT_EQ(got.format, expected.format);
    EXPECT_EQ(got.raw, expected.raw);
  }
}

TEST(OptionsTest, BackupCommandLines) {
  struct BackupCase {
    std::vector<std::string> arguments;
    BackupRequest request;
    std::string error = "";
  };
  const BackupCase cases[] = {
      {{"backup", "/b/lab.sqlite"}, {".", "", "/b/lab.sqlite"}},
      {{"backup", "--data", "/d", "--name", "lab", "copy.sqlite"}, {"/d", "lab", "copy.sqlite"}},
      // The recorder's own, from its configuration, say.
      {{"--data", "/d", "--name", "lab", "backup", "c"}, {"/d", "lab", "c"}},
      {{"backup", "--data", "/d"}, {}, "backup: FILE is needed: where the copy goes"},
      {{"backup", "--name", "../x", "c"},
       {},
       "backup: --name ../x: use up to 64 letters, digits, '-', '_' and '.', not starting with "
       "'.'"},
      {{"backup", "c", "d"},
       {},
       "backup: unexpected argument \"d\" (velkd --help lists the options)"},
  };
  for (const BackupCase& c : cases) {
    const ParsedOptions parsed = Parse(c.arguments);
    if (!c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.arguments.back();
      EXPECT_EQ(std::get<UsageError>(parsed).line, c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Backup>(parsed))
        << (std::holds_alternative<UsageError>(parsed) ? std::get<UsageError>(parsed).line : "");
    EXPECT_EQ(std::get<Backup>(parsed).request, c.request) << c.arguments.back();
  }
}

TEST(OptionsTest, ProbeAndReadPageCommandLines) {
  const ParsedOptions probe =
      Parse({"probe", "--device", "/dev/gps", "--speed", "19200", "--json"});
  const auto* asked = std::get_if<recorder::Probe>(&probe);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->request.device, "/dev/gps");
  EXPECT_EQ(asked->request.speed, 19200u);
  EXPECT_FALSE(asked->request.format);  // auto unless told
  EXPECT_TRUE(asked->json);
  const ParsedOptions fixed = Parse({"probe", "--device", "/dev/gps", "--line", "7o1"});
  ASSERT_NE(std::get_if<recorder::Probe>(&fixed), nullptr);
  EXPECT_EQ(std::get<recorder::Probe>(fixed).request.format, (LineFormat{7, Parity::kOdd, 1}));
  EXPECT_FALSE(std::get<recorder::Probe>(fixed).json);

  const ParsedOptions page = Parse({"read-page", "saved.txt", "--json"});
  ASSERT_NE(std::get_if<recorder::ReadPage>(&page), nullptr);
  EXPECT_EQ(std::get<recorder::ReadPage>(page).file, "saved.txt");
  EXPECT_TRUE(std::get<recorder::ReadPage>(page).json);

  // The recorder's own --line auto.
  const ParsedOptions run = Parse({"--device", "/dev/gps", "--line", "auto"});
  ASSERT_NE(std::get_if<recorder::Run>(&run), nullptr);
  EXPECT_TRUE(std::get<recorder::Run>(run).config.line_auto);

  for (const auto& [arguments, error] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"probe"}, "probe: --device PATH is needed"},
           {{"probe", "--device", "/dev/gps", "--line", "9X9"},
            "probe: --line 9X9: use 8N1, 7O1, 7E1, 7N2, 8N2 or auto"},
           {{"probe", "--device", "/dev/gps", "--speed", "300"},
            "probe: --speed 300: use 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
           {{"probe", "--device", "/dev/gps", "extra"},
            "probe: unexpected argument \"extra\" (velkd --help lists the options)"},
           {{"read-page"}, "read-page: needs the FILE of a saved page"},
       }) {
    SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments.back() : ""));
    const ParsedOptions parsed = Parse(arguments);
    const auto* refused = std::get_if<UsageError>(&parsed);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->line, error);
  }
}

TEST(OptionsTest, ArgcArgvSkipsTheProgramName) {
  const char* argv[] = {"velkd", "--device", "/dev/gps", "--speed", "2400"};
  const ParsedOptions parsed = ParseOptions(5, argv, nullptr);
  ASSERT_TRUE(std::holds_alternative<recorder::Run>(parsed));
  EXPECT_EQ(std::get<recorder::Run>(parsed).config.speed, 2400u);
}

}  // namespace
}  // namespace velk::recorder
