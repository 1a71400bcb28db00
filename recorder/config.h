// velkd's configuration, as the command line and the configuration file give it (after every
// value has been checked): a plain value, so that the session, the tests and the simulated
// machine can make one without any parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_device.h"
#include "timing/time_sampler.h"

namespace velk::recorder {

using velk::LineFormat;
using velk::Parity;

// --mqtt and its companions: the broker Home Assistant listens to.
struct MqttConfig {
  bool tls = false;  // mqtts://
  std::string host;
  int port = 1883;                        // 8883 for mqtts:// unless the URL says
  std::optional<std::string> ca_file;     // --mqtt-ca FILE: the broker's certificate authority
  std::optional<std::string> login_file;  // --mqtt-login FILE: user, then password
  std::string prefix = "homeassistant";   // --mqtt-prefix: Home Assistant's discovery prefix
  friend bool operator==(const MqttConfig&, const MqttConfig&) = default;
};

// --line-port-busy: a second client of the line waits its turn or is refused.
enum class WhenBusy { kWait, kRefuse };

struct RecorderConfig {
  std::string device;                   // --device, or the port taken from --settings
  unsigned speed = 9600;                // --speed (bit/s, up to 115200)
  LineFormat line;                      // --line
  bool line_auto = false;               // --line auto: `line` is found at the first open
  double interval_s = 10;               // --interval: the numeric queries, at least 1
  double page_interval_s = 60;          // --page-interval: the status page
  std::string data_dir = ".";           // --data
  std::string name = "gpsdo";           // --name: the receiver's name in logs, metrics, dashboard
  std::optional<std::string> on_event;  // --on-event PROGRAM
  int keep_days = 90;                   // --keep-days
  std::optional<int> tfom_threshold;    // --tfom-above N: an event when TFOM rises above N
  int silent_intervals = 3;             // --silent-after N: no complete reply for N intervals
  double event_hold_s = 60;    // --event-hold: a threshold is told once it has held this long
  int event_limit = 6;         // --event-limit N: events of one kind told an hour, 0 for no limit
  double reply_timeout_s = 5;  // a reply not complete by then is cut short
  std::string listen = "127.0.0.1:9730";   // --listen ADDR:PORT (metrics, dashboard)
  std::vector<std::string> allowed_hosts;  // --allow-host NAME, each as the listener compares it
  std::optional<std::string> share_dir;    // --share DIR (velk through a pseudo-terminal)
  int share_port = 1;                      // --share-port N: DIR/COM1 or DIR/COM2
  std::optional<std::string> share_group;  // --share-group GROUP: velk's users, by name or id
  std::optional<std::string> line_port;    // --line-port ADDR:PORT: the line over TCP
  WhenBusy line_port_busy = WhenBusy::kRefuse;  // --line-port-busy wait|refuse
  bool line_port_writes = false;                // --line-port-writes: every command passes
  double holdover_limit_s = 1e-6;               // --holdover-limit: the budget's time error
  std::optional<double> budget_warn_s = 3600;   // --budget-warn: an event below it in holdover
  double efc_warn_days = 180;                   // --efc-warn-days: an event when the rail is nearer
  std::optional<double> efc_hz_per_percent;     // --efc-hz-per-percent: the EFC's scale
  std::optional<MqttConfig> mqtt;               // --mqtt URL: Home Assistant over MQTT
  bool time_service = false;                    // --time-service: the time code asked continuously
  double time_delay_s = timing::kDefaultTimeDelaySeconds;  // --time-delay SECONDS
  int time_max_tfom = timing::kDefaultTimeMaxTfom;         // --time-max-tfom N
  double time_in_holdover_s = 0;                           // --time-in-holdover SECONDS
  std::optional<std::string> chrony_sock;                  // --chrony-sock PATH
  std::optional<int> shm_unit;                             // --shm-unit N
  friend bool operator==(const RecorderConfig&, const RecorderConfig&) = default;
};

// "COM1" or "COM2": the name velk opens for its port 1 or 2.
inline std::string SharePortName(int port) {
  return port == 2 ? "COM2" : "COM1";
}

}  // namespace velk::recorder
