// Everything velkd takes from the machine it runs on, handed to the recorder in one piece: the
// Linux machine in velkd's main, the simulated one in tests. The machine owns its parts; the
// recorder only uses them while it runs.
#pragma once

#include "platform/daemon_host.h"
#include "platform/daemon_log.h"
#include "platform/event_hook.h"
#include "platform/line_device.h"
#include "platform/line_port.h"
#include "platform/mqtt_link.h"
#include "platform/service_notifier.h"
#include "platform/share_end.h"
#include "platform/time_output.h"

namespace velk {

struct DaemonMachine {
  DaemonHost& host;
  LineOpener& lines;
  DaemonLog& log;
  ServiceNotifier& notifier;
  EventHook* hook = nullptr;    // none without --on-event
  ShareEnd* share = nullptr;    // none without --share
  MqttLink* mqtt = nullptr;     // none without --mqtt
  TimeOutputs* time = nullptr;  // where the time service's outputs are made
  LinePort* port = nullptr;     // none without --line-port
};

}  // namespace velk
