#include "recorder/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/version.h"
#include "failure/failure.h"
#include "recorder/option_values.h"
#include "recorder/share_device.h"
#include "serial/port_open_text.h"
#include "settings/read_settings.h"
#include "web/host_names.h"

namespace velk::recorder {
namespace {

using namespace std::string_literals;

// What the command line and the configuration file gave, still unchecked. An option given
// nowhere has a count of 0 and keeps its default text.
struct Raw {
  std::string device, speed, line, interval, page_interval, data, name, on_event, keep_days,
      tfom_above, silent_after, event_hold, event_limit, listen, share, share_port, share_group,
      line_port, line_port_busy, settings, holdover_limit, budget_warn, efc_warn_days,
      efc_hz_per_percent, mqtt, mqtt_ca, mqtt_login, mqtt_prefix, time_delay, time_max_tfom,
      time_in_holdover, chrony_sock, shm_unit;
  bool time_service = false;
  std::string export_data, export_name, from, to, what, format;
  bool export_raw = false;
  bool line_port_writes = false;
  std::vector<std::string> allow_hosts;
  std::string probe_device, probe_speed, probe_line, page_file;
  bool probe_json = false, page_json = false;
  std::string backup_data, backup_name, backup_target;
};

// The failure of one check, carried up to ParseOptions as a UsageError.
struct Refusal {
  std::string line;
};

[[noreturn]] void Refuse(std::string line) {
  throw Refusal{std::move(line)};
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string SpeedList() {
  std::string list;
  for (std::size_t i = 0; i < kRecorderSpeeds.size(); ++i) {
    if (i > 0) list += i + 1 == kRecorderSpeeds.size() ? " or " : ", ";
    list += std::to_string(kRecorderSpeeds[i]);
  }
  return list;
}

constexpr char kReceiverNameRule[] =
    ": use up to 64 letters, digits, '-', '_' and '.', not starting with '.'";

bool Given(const CLI::App& app, std::string_view long_name) {
  return app.get_option(std::string(long_name))->count() > 0;
}

struct Cli {
  CLI::App app{
      "velkd records an SCPI GPS receiver around the clock: it polls the receiver's\n"
      "figures and status page, keeps their history, and tells every change of state.",
      "velkd"};
  CLI::App* export_command = nullptr;
  CLI::App* probe_command = nullptr;
  CLI::App* read_page_command = nullptr;
  CLI::App* backup_command = nullptr;
  Raw raw;

  Cli() {
    app.set_version_flag("--version", "velkd "s + std::string(kVersion), "Print the version");
    app.set_config("--config", "",
                   "Read options from FILE (INI or TOML; keys are the long "
                   "option names; the command line wins)")
        ->type_name("FILE");
    app.allow_extras(true);  // reported below with our own message
    app.allow_config_extras(CLI::config_extras_mode::error);
    Add(app, "--device", raw.device, "PATH", "The receiver's serial device");
    Add(app, "--speed", raw.speed, "N", "Line speed: " + SpeedList() + " (default 9600)");
    Add(app, "--line", raw.line, "FORMAT",
        "Character format: 8N1, 7O1, 7E1, 7N2, 8N2, or auto: the first that gives a clean "
        "identity (default 8N1)");
    Add(app, "--interval", raw.interval, "SECONDS",
        "Numeric queries every SECONDS, at least 1 (default 10)");
    Add(app, "--page-interval", raw.page_interval, "SECONDS",
        "The status page every SECONDS, at least 1 (default 60)");
    Add(app, "--data", raw.data, "DIR", "The data folder (default: the current folder)");
    Add(app, "--name", raw.name, "NAME",
        "The receiver's name in files, logs and metrics: letters, digits, - _ . (default gpsdo)");
    Add(app, "--on-event", raw.on_event, "PROGRAM", "Run PROGRAM for each event (no shell)");
    Add(app, "--keep-days", raw.keep_days, "N", "Keep N days of records, 1 to 36500 (default 90)");
    Add(app, "--tfom-above", raw.tfom_above, "N",
        "An event when TFOM rises above N, 0 to 9 (default: none)");
    Add(app, "--silent-after", raw.silent_after, "N",
        "The receiver is silent after N intervals without a complete reply (default 3)");
    Add(app, "--event-hold", raw.event_hold, "SECONDS",
        "A figure's threshold event (TFOM, FFOM, satellites, the budget, the EFC's rail) is told "
        "once it has held SECONDS, 0 to 86400 (default 60)");
    Add(app, "--event-limit", raw.event_limit, "N",
        "Tell at most N events of one kind an hour, the rest as one (all are recorded), 0 for "
        "no limit (default 6)");
    Add(app, "--holdover-limit", raw.holdover_limit, "SECONDS",
        "The holdover budget's time error, 1e-9 to 1 (default 1e-6: 1 us)");
    Add(app, "--budget-warn", raw.budget_warn, "SECONDS",
        "An event when the holdover budget falls below SECONDS, 0 for none (default 3600)");
    Add(app, "--efc-warn-days", raw.efc_warn_days, "DAYS",
        "An event when the EFC is forecast to reach the end of its range within DAYS "
        "(default 180)");
    Add(app, "--efc-hz-per-percent", raw.efc_hz_per_percent, "HZ",
        "The EFC's scale: hertz at the 10 MHz output per percent of its range (the ageing in "
        "fractional frequency, and in the holdover budget)");
    Add(app, "--listen", raw.listen, "ADDR:PORT",
        "Metrics and dashboard address (default 127.0.0.1:9730)");
    app.add_option("--allow-host", raw.allow_hosts,
                   "Answer web requests for the host NAME too (a name of this machine; "
                   "given again for more)")
        ->type_name("NAME")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    Add(app, "--share", raw.share, "DIR",
        "Share the line with velk through a pseudo-terminal in DIR");
    Add(app, "--share-port", raw.share_port, "N",
        "The shared line is velk's port N: DIR/COM1 or DIR/COM2 (default 1)");
    Add(app, "--share-group", raw.share_group, "GROUP",
        "The shared line is for this group's users too (velkd's user must be in it)");
    Add(app, "--line-port", raw.line_port, "ADDR:PORT",
        "Lend the receiver's line to one TCP client at a time, as a serial server does "
        "(velkd keeps recording)");
    Add(app, "--line-port-busy", raw.line_port_busy, "wait|refuse",
        "A client that finds the line held waits its turn or is refused (default refuse)");
    app.add_flag("--line-port-writes", raw.line_port_writes,
                 "Let line-port clients send every command, not only queries (they can restart "
                 "the survey or put the reference in holdover)");
    Add(app, "--settings", raw.settings, "PATH",
        "Take the port and speed from velk's settings file VELK.SET");
    Add(app, "--mqtt", raw.mqtt, "URL",
        "Publish to Home Assistant through the MQTT broker at mqtt://HOST[:PORT] or "
        "mqtts://HOST[:PORT]");
    Add(app, "--mqtt-ca", raw.mqtt_ca, "FILE",
        "mqtts://: trust the broker's certificate from this authority (default: the system's)");
    Add(app, "--mqtt-login", raw.mqtt_login, "FILE",
        "The broker's user (first line) and password (second line)");
    Add(app, "--mqtt-prefix", raw.mqtt_prefix, "PREFIX",
        "Home Assistant's discovery prefix (default homeassistant)");
    app.add_flag("--time-service", raw.time_service,
                 "Ask the receiver's time code continuously and serve its time to the NTP "
                 "daemon (--chrony-sock, --shm-unit)");
    Add(app, "--time-delay", raw.time_delay, "SECONDS",
        "The receiver answers the time code SECONDS before the 1 PPS it names, 0 to 0.999 "
        "(default 0.020)");
    Add(app, "--time-max-tfom", raw.time_max_tfom, "N",
        "Serve time only while TFOM is at most N, 0 to 9 (default 4)");
    Add(app, "--time-in-holdover", raw.time_in_holdover, "SECONDS",
        "Serve time for SECONDS of holdover, 0 to 2592000 (default 0: stop at once)");
    Add(app, "--chrony-sock", raw.chrony_sock, "PATH",
        "Send samples to chronyd's refclock SOCK socket at PATH");
    Add(app, "--shm-unit", raw.shm_unit, "N",
        "Write samples to the NTP shared-memory segment of unit N, 0 to 255");

    export_command =
        app.add_subcommand("export", "Write records to standard output as CSV or JSON lines");
    export_command->allow_extras(true);
    Add(*export_command, "--data", raw.export_data, "DIR",
        "The data folder (default: --data of the recorder, else the current folder)");
    Add(*export_command, "--name", raw.export_name, "NAME",
        "The receiver (default: --name of the recorder, else the only one in DIR)");
    Add(*export_command, "--from", raw.from, "TIME", "From TIME: ISO 8601 UTC or POSIX seconds");
    Add(*export_command, "--to", raw.to, "TIME", "Up to TIME");
    Add(*export_command, "--what", raw.what, "RECORDS",
        "samples, satellites, events, pages, phase or holdovers (the 1 PPS time interval on an "
        "even grid)");
    Add(*export_command, "--format", raw.format, "FORMAT",
        "csv or jsonl (default csv); for phase csv, timelab or stable32");
    export_command->add_flag("--raw", raw.export_raw,
                             "CSV: the receiver's text as it came, control characters and all "
                             "(not onto a terminal)");

    probe_command = app.add_subcommand(
        "probe", "Ask the receiver once what velkd needs to know, and print what it said");
    probe_command->allow_extras(true);
    Add(*probe_command, "--device", raw.probe_device, "PATH", "The receiver's serial device");
    Add(*probe_command, "--speed", raw.probe_speed, "N",
        "Line speed: " + SpeedList() + " (default 9600)");
    Add(*probe_command, "--line", raw.probe_line, "FORMAT",
        "8N1, 7O1, 7E1, 7N2, 8N2, or auto: try each (default auto)");
    probe_command->add_flag("--json", raw.probe_json, "Print one JSON object");

    read_page_command =
        app.add_subcommand("read-page", "Read a saved status page and print its figures");
    read_page_command->allow_extras(true);
    read_page_command->add_option("FILE", raw.page_file, "The page, as the receiver sent it")
        ->expected(1);
    read_page_command->add_flag("--json", raw.page_json, "Print one JSON object");
    backup_command = app.add_subcommand(
        "backup", "Copy the database, consistent, to FILE while velkd records into it");
    backup_command->allow_extras(true);
    Add(*backup_command, "--data", raw.backup_data, "DIR",
        "The data folder (default: --data of the recorder, else the current folder)");
    Add(*backup_command, "--name", raw.backup_name, "NAME",
        "The receiver (default: --name of the recorder, else the only one in DIR)");
    backup_command->add_option("file", raw.backup_target, "Where the copy goes (replaced)")
        ->type_name("FILE");
  }

  static CLI::Option* Add(CLI::App& to, std::string name, std::string& into, std::string type,
                          std::string help) {
    return to.add_option(name, into, help)->type_name(type)->expected(1);
  }
};

std::optional<std::string> Unexpected(const CLI::App& app) {
  const std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return std::nullopt;
  const std::string& first = extras.front();
  if (first.starts_with("-")) return first + ": no such option (velkd --help lists them)";
  return "unexpected argument \""s + first + "\" (velkd --help lists the options)";
}

// CLI11's own refusals, told in the same words as ours.
std::string Explain(const CLI::ParseError& error, const CLI::App& app) {
  const std::string what = OneLine(error.what());
  const std::string name = error.get_name();
  const std::vector<std::string> files = app.get_config_ptr()->results();
  const std::string config = "--config " + (files.empty() ? std::string() : files.back());
  if (name == "ArgumentMismatch") {
    const std::string option = what.substr(0, what.find(':'));
    if (what.find("At Most") != std::string::npos) return option + ": given more than once";
    return option + ": needs a value";
  }
  if (name == "FileError") return config + ": cannot be read";
  constexpr std::string_view kUnknownKey = "INI was not able to parse ";
  constexpr std::string_view kSectionMark = ".++";
  if (name == "ConfigError" && what.starts_with(kUnknownKey) && what.ends_with(kSectionMark)) {
    const std::string section =
        what.substr(kUnknownKey.size(), what.size() - kUnknownKey.size() - kSectionMark.size());
    return config + ": unknown section [" + section + "] (only [export] has a meaning)";
  }
  constexpr std::string_view kNotHere = ": This option is not allowed in a configuration file";
  if (name == "ConfigError" && what.ends_with(kNotHere)) {
    return config + ": " + what.substr(0, what.size() - kNotHere.size()) +
           " cannot be set in a configuration file";
  }
  if (name == "ConfigError" && what.starts_with(kUnknownKey)) {
    return config + ": unknown key \"" + what.substr(kUnknownKey.size()) +
           "\" (the keys are the long option names)";
  }
  if (name == "ConfigError") return config + ": " + what;
  return what;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

void ApplySettings(const Cli& cli, SettingsPlace* place, RecorderConfig& config) {
  const std::string& path = cli.raw.settings;
  if (place == nullptr) Refuse("--settings: not available here");
  const std::unique_ptr<FileSystem> files = place->FilesFor(path);
  Settings settings;
  try {
    settings = ReadSettings(*files);
  } catch (const Failure& failure) {
    Refuse("--settings " + path + ": " + std::string(MessageFor(failure.number)) +
           " (a velk settings file is needed)");
  }
  PortOpenFields fields;
  try {
    fields = ParsePortOpenText(BuildPortOpenText(settings.PortText, settings.BaudText));
  } catch (const Failure&) {
    Refuse("--settings " + path + ": port " + Quoted(settings.PortText) + " at " +
           Quoted(settings.BaudText) + " is not a port velk would open (port 1 or 2)");
  }
  if (!Given(cli.app, "--device")) config.device = place->PortDevice(path, fields.port);
  if (!Given(cli.app, "--speed")) {
    const auto speed = SpeedValue(std::to_string(fields.speed));
    if (!speed) {
      Refuse("--settings " + path + ": speed " + std::to_string(fields.speed) +
             " is not one velkd uses; give --speed " + SpeedList());
    }
    config.speed = *speed;
  }
}

void CheckTimeService(const Cli& cli, RecorderConfig& config) {
  const Raw& raw = cli.raw;
  auto given = [&](std::string_view name) { return Given(cli.app, name); };
  config.time_service = raw.time_service;
  for (const std::string_view option :
       {"--time-delay", "--time-max-tfom", "--time-in-holdover", "--chrony-sock", "--shm-unit"}) {
    if (given(option) && !config.time_service) {
      Refuse(std::string(option) + ": needs --time-service");
    }
  }
  if (given("--time-delay")) {
    const auto delay = SecondsValue(raw.time_delay, 0, 0.999);
    if (!delay) Refuse("--time-delay " + raw.time_delay + ": use seconds from 0 to 0.999");
    config.time_delay_s = *delay;
  }
  if (given("--time-max-tfom")) {
    const auto tfom = IntegerValue(raw.time_max_tfom, 0, 9);
    if (!tfom) Refuse("--time-max-tfom " + raw.time_max_tfom + ": use a whole number from 0 to 9");
    config.time_max_tfom = static_cast<int>(*tfom);
  }
  if (given("--time-in-holdover")) {
    const auto held = SecondsValue(raw.time_in_holdover, 0, 2592000);
    if (!held) {
      Refuse("--time-in-holdover " + raw.time_in_holdover + ": use seconds from 0 to 2592000");
    }
    config.time_in_holdover_s = *held;
  }
  if (given("--chrony-sock")) {
    // chronyd names its socket by an absolute path; the address holds at most 107 bytes.
    if (!raw.chrony_sock.starts_with("/") || raw.chrony_sock.size() > 107) {
      Refuse("--chrony-sock " + raw.chrony_sock +
             ": use the absolute path of chronyd's refclock SOCK line, at most 107 bytes");
    }
    config.chrony_sock = raw.chrony_sock;
  }
  if (given("--shm-unit")) {
    const auto unit = IntegerValue(raw.shm_unit, 0, 255);
    if (!unit) Refuse("--shm-unit " + raw.shm_unit + ": use a whole number from 0 to 255");
    config.shm_unit = static_cast<int>(*unit);
  }
}

RecorderConfig CheckRun(const Cli& cli, SettingsPlace* place) {
  const Raw& raw = cli.raw;
  const CLI::App& app = cli.app;
  RecorderConfig config;
  auto given = [&](std::string_view name) { return Given(app, name); };
  auto text = [](std::string_view option, const std::string& value, std::string_view what) {
    if (value.empty()) Refuse(std::string(option) + ": needs " + std::string(what));
    return value;
  };
  if (given("--device")) config.device = text("--device", raw.device, "a device path");
  if (given("--speed")) {
    const auto speed = SpeedValue(raw.speed);
    if (!speed) Refuse("--speed " + raw.speed + ": use " + SpeedList());
    config.speed = *speed;
  }
  if (given("--settings")) ApplySettings(cli, place, config);
  if (config.device.empty()) Refuse("no device: give --device PATH or --settings PATH");
  if (given("--line")) {
    const bool automatic = raw.line == "auto";
    const auto line = automatic ? std::optional<LineFormat>() : LineFormatValue(raw.line);
    if (!line && !automatic) Refuse("--line " + raw.line + ": use 8N1, 7O1, 7E1, 7N2, 8N2 or auto");
    if (line) config.line = *line;
    config.line_auto = automatic;
  }
  auto seconds = [](std::string_view option, const std::string& value) {
    const auto checked = IntervalValue(value);
    if (!checked) Refuse(std::string(option) + " " + value + ": use seconds from 1 to 86400");
    return *checked;
  };
  if (given("--interval")) config.interval_s = seconds("--interval", raw.interval);
  if (given("--page-interval")) {
    config.page_interval_s = seconds("--page-interval", raw.page_interval);
  }
  if (given("--data")) config.data_dir = text("--data", raw.data, "a folder");
  if (given("--name")) {
    if (!IsReceiverName(raw.name)) Refuse("--name " + raw.name + kReceiverNameRule);
    config.name = raw.name;
  }
  if (given("--on-event")) config.on_event = text("--on-event", raw.on_event, "a program");
  auto integer = [](std::string_view option, const std::string& value, std::int64_t low,
                    std::int64_t high) {
    const auto checked = IntegerValue(value, low, high);
    if (!checked) {
      Refuse(std::string(option) + " " + value + ": use a whole number from " +
             std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(*checked);
  };
  if (given("--keep-days")) config.keep_days = integer("--keep-days", raw.keep_days, 1, 36500);
  if (given("--tfom-above")) config.tfom_threshold = integer("--tfom-above", raw.tfom_above, 0, 9);
  if (given("--silent-after")) {
    config.silent_intervals = integer("--silent-after", raw.silent_after, 1, 1000);
  }
  if (given("--event-limit")) {
    config.event_limit = integer("--event-limit", raw.event_limit, 0, 1000);
  }
  auto real = [](std::string_view option, const std::string& value, double low, double high) {
    const auto checked = RealValue(value, low, high);
    if (!checked) {
      Refuse(std::string(option) + " " + value + ": use a number from " + NumberText(low) + " to " +
             NumberText(high));
    }
    return *checked;
  };
  if (given("--event-hold")) config.event_hold_s = real("--event-hold", raw.event_hold, 0, 86400);
  if (given("--holdover-limit")) {
    config.holdover_limit_s = real("--holdover-limit", raw.holdover_limit, 1e-9, 1);
  }
  if (given("--budget-warn")) {
    const double warn = real("--budget-warn", raw.budget_warn, 0, 1e7);
    config.budget_warn_s = warn > 0 ? std::optional<double>(warn) : std::nullopt;
  }
  if (given("--efc-warn-days")) {
    config.efc_warn_days = real("--efc-warn-days", raw.efc_warn_days, 0, 36500);
  }
  if (given("--efc-hz-per-percent")) {
    const double scale = real("--efc-hz-per-percent", raw.efc_hz_per_percent, -1000, 1000);
    if (scale == 0) Refuse("--efc-hz-per-percent 0: the scale cannot be 0");
    config.efc_hz_per_percent = scale;
  }
  if (given("--listen")) {
    if (!IsListenAddress(raw.listen)) {
      Refuse("--listen " + raw.listen + ": use ADDR:PORT, such as 127.0.0.1:9730 or [::1]:9730");
    }
    config.listen = raw.listen;
  }
  for (const std::string& name : raw.allow_hosts) {
    const std::optional<std::string> compared = web::AllowedHostName(name);
    if (!compared) {
      Refuse("--allow-host " + name +
             ": use a host name (letters, digits, '-' and '.') or an address, without a port");
    }
    config.allowed_hosts.push_back(*compared);
  }
  if (given("--share")) config.share_dir = text("--share", raw.share, "a folder");
  if (given("--share-port")) {
    if (!config.share_dir) Refuse("--share-port: needs --share DIR");
    config.share_port = integer("--share-port", raw.share_port, 1, 2);
  }
  if (given("--mqtt")) {
    std::string why;
    config.mqtt = MqttUrlValue(raw.mqtt, &why);
    if (!config.mqtt) Refuse("--mqtt " + raw.mqtt + ": " + why);
  }
  for (const char* option : {"--mqtt-ca", "--mqtt-login", "--mqtt-prefix"}) {
    if (given(option) && !config.mqtt) Refuse(std::string(option) + ": needs --mqtt URL");
  }
  if (given("--mqtt-ca")) {
    if (!config.mqtt->tls) Refuse("--mqtt-ca: needs an mqtts:// URL");
    config.mqtt->ca_file = text("--mqtt-ca", raw.mqtt_ca, "a file");
  }
  if (given("--mqtt-login"))
    config.mqtt->login_file = text("--mqtt-login", raw.mqtt_login, "a file");
  if (given("--mqtt-prefix")) {
    if (!IsTopicPrefix(raw.mqtt_prefix)) {
      Refuse("--mqtt-prefix " + raw.mqtt_prefix +
             ": use letters, digits, '_' and '-', levels split by '/'");
    }
    config.mqtt->prefix = raw.mqtt_prefix;
  }
  if (given("--share-group")) {
    if (!config.share_dir) Refuse("--share-group: needs --share DIR");
    if (!IsGroupName(raw.share_group)) {
      Refuse("--share-group " + raw.share_group + ": use a group's name or number");
    }
    config.share_group = raw.share_group;
  }
  if (given("--line-port")) {
    if (!IsListenAddress(raw.line_port)) {
      Refuse("--line-port " + raw.line_port +
             ": use ADDR:PORT, such as 127.0.0.1:9731 or [::1]:9731");
    }
    if (raw.line_port == config.listen) {
      Refuse("--line-port " + raw.line_port + ": that is --listen's address");
    }
    config.line_port = raw.line_port;
  }
  if (given("--line-port-busy")) {
    if (!config.line_port) Refuse("--line-port-busy: needs --line-port ADDR:PORT");
    if (raw.line_port_busy == "wait") {
      config.line_port_busy = WhenBusy::kWait;
    } else if (raw.line_port_busy != "refuse") {
      Refuse("--line-port-busy " + raw.line_port_busy + ": use wait or refuse");
    }
  }
  if (raw.line_port_writes) {
    if (!config.line_port) Refuse("--line-port-writes: needs --line-port ADDR:PORT");
    config.line_port_writes = true;
  }
  if (const auto why = DeviceNamesTheShare(config)) Refuse(*why);
  CheckTimeService(cli, config);
  return config;
}

// A subcommand's database (export's, backup's): <data_dir>/<name>.sqlite, the folder's only
// database when `name` is empty. The subcommand's own --data and --name first, else the
// recorder's own (from its configuration file, say), else the current folder.
struct Database {
  std::string data_dir = ".";
  std::string name;
};

Database TakeDatabase(const Cli& cli, const CLI::App& sub, const std::string& own_data,
                      const std::string& own_name) {
  const std::string command = sub.get_name();
  Database database;
  if (Given(sub, "--data")) {
    database.data_dir = own_data;
  } else if (Given(cli.app, "--data")) {
    database.data_dir = cli.raw.data;
  }
  if (database.data_dir.empty()) Refuse(command + ": --data: needs a folder");
  const bool named = Given(sub, "--name");
  if (named || Given(cli.app, "--name")) {
    database.name = named ? own_name : cli.raw.name;
    if (!IsReceiverName(database.name)) {
      Refuse(command + ": --name " + database.name + kReceiverNameRule);
    }
  }
  return database;
}

ExportRequest CheckExport(const Cli& cli) {
  const Raw& raw = cli.raw;
  const CLI::App& sub = *cli.export_command;
  ExportRequest request;
  const Database database = TakeDatabase(cli, sub, raw.export_data, raw.export_name);
  request.data_dir = database.data_dir;
  request.name = database.name;
  auto moment = [&](std::string_view option, const std::string& value) {
    const auto checked = MomentValue(value);
    if (!checked) {
      Refuse("export: " + std::string(option) + " " + value +
             ": use ISO 8601 UTC (2026-12-20T23:41:20Z) or POSIX seconds");
    }
    return *checked;
  };
  if (Given(sub, "--from")) request.from_ms = moment("--from", raw.from);
  if (Given(sub, "--to")) request.to_ms = moment("--to", raw.to);
  if (request.from_ms && request.to_ms && *request.from_ms > *request.to_ms) {
    Refuse("export: --from " + raw.from + " is after --to " + raw.to);
  }
  static constexpr auto kWhat = std::to_array<std::pair<std::string_view, ExportRequest::What>>({
      {"samples", ExportRequest::What::kSamples},
      {"satellites", ExportRequest::What::kSatellites},
      {"events", ExportRequest::What::kEvents},
      {"pages", ExportRequest::What::kPages},
      {"phase", ExportRequest::What::kPhase},
      {"holdovers", ExportRequest::What::kHoldovers},
  });
  if (!Given(sub, "--what"))
    Refuse("export: --what is needed: samples, satellites, events, pages, phase or holdovers");
  const auto what = std::find_if(kWhat.begin(), kWhat.end(),
                                 [&](const auto& entry) { return entry.first == raw.what; });
  if (what == kWhat.end()) {
    Refuse("export: --what " + raw.what +
           ": use samples, satellites, events, pages, phase or holdovers");
  }
  request.what = what->second;
  const bool phase = request.what == ExportRequest::What::kPhase;
  if (Given(sub, "--format")) {
    if (raw.format == "csv") {
      request.format = ExportRequest::Format::kCsv;
    } else if (raw.format == "jsonl" && !phase) {
      request.format = ExportRequest::Format::kJsonl;
    } else if (raw.format == "timelab" && phase) {
      request.format = ExportRequest::Format::kTimeLab;
    } else if (raw.format == "stable32" && phase) {
      request.format = ExportRequest::Format::kStable32;
    } else {
      Refuse("export: --format " + raw.format +
             (phase ? ": use csv, timelab or stable32 for phase" : ": use csv or jsonl"));
    }
  }
  if (raw.export_raw && phase) Refuse("export: --raw is for the records' text, not phase");
  if (raw.export_raw && request.format != ExportRequest::Format::kCsv) {
    Refuse("export: --raw is for csv (JSON lines always escape control characters)");
  }
  request.raw = raw.export_raw;
  return request;
}

Probe CheckProbe(const Cli& cli) {
  const Raw& raw = cli.raw;
  const CLI::App& sub = *cli.probe_command;
  Probe probe;
  probe.json = raw.probe_json;
  if (!Given(sub, "--device") || raw.probe_device.empty()) {
    Refuse("probe: --device PATH is needed");
  }
  probe.request.device = raw.probe_device;
  if (Given(sub, "--speed")) {
    const auto speed = SpeedValue(raw.probe_speed);
    if (!speed) Refuse("probe: --speed " + raw.probe_speed + ": use " + SpeedList());
    probe.request.speed = *speed;
  }
  if (Given(sub, "--line") && raw.probe_line != "auto") {
    const auto line = LineFormatValue(raw.probe_line);
    if (!line) {
      Refuse("probe: --line " + raw.probe_line + ": use 8N1, 7O1, 7E1, 7N2, 8N2 or auto");
    }
    probe.request.format = *line;
  }
  return probe;
}

BackupRequest CheckBackup(const Cli& cli) {
  const Raw& raw = cli.raw;
  const CLI::App& sub = *cli.backup_command;
  const Database database = TakeDatabase(cli, sub, raw.backup_data, raw.backup_name);
  BackupRequest request{
      .data_dir = database.data_dir, .name = database.name, .target = raw.backup_target};
  if (request.target.empty()) Refuse("backup: FILE is needed: where the copy goes");
  return request;
}

ParsedOptions Parse(std::span<const std::string> arguments, SettingsPlace* settings) {
  try {
    Cli cli;
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
      cli.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      return Message{cli.app.help()};
    } catch (const CLI::CallForAllHelp&) {
      return Message{cli.app.help("", CLI::AppFormatMode::All)};
    } catch (const CLI::CallForVersion& version) {
      return Message{std::string(version.what()) + "\n"};
    } catch (const CLI::ParseError& error) {
      return UsageError{Explain(error, cli.app)};
    }
    const bool exporting = cli.export_command->parsed();
    if (auto unexpected = Unexpected(cli.app)) return UsageError{*unexpected};
    for (const CLI::App* sub :
         {cli.export_command, cli.probe_command, cli.read_page_command, cli.backup_command}) {
      if (!sub->parsed()) continue;
      if (auto unexpected = Unexpected(*sub))
        return UsageError{sub->get_name() + ": " + *unexpected};
    }
    if (exporting) return Export{CheckExport(cli)};
    if (cli.probe_command->parsed()) return CheckProbe(cli);
    if (cli.read_page_command->parsed()) {
      if (cli.raw.page_file.empty()) Refuse("read-page: needs the FILE of a saved page");
      return ReadPage{cli.raw.page_file, cli.raw.page_json};
    }
    if (cli.backup_command->parsed()) return Backup{CheckBackup(cli)};
    return Run{CheckRun(cli, settings)};
  } catch (const Refusal& refusal) {
    return UsageError{refusal.line};
  } catch (const std::exception& error) {
    return UsageError{OneLine(error.what())};
  }
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string> arguments, SettingsPlace* settings) {
  ParsedOptions parsed = Parse(arguments, settings);
  // The line quotes what was given, which may hold any byte: it stays one line on any terminal.
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    for (char& c : error->line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
  }
  return parsed;
}

ParsedOptions ParseOptions(int argc, const char* const* argv, SettingsPlace* settings) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseOptions(arguments, settings);
}

}  // namespace velk::recorder
