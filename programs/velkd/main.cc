// velkd: records one receiver around the clock. Here the Linux machine (the line, the host,
// the log on standard error, the hook runner, the service manager, the shared line, the
// metrics listener) meets the recorder: the command line is read, then an export, a probe of the
// receiver or a saved page's figures go to standard output, a backup is made, or the recorder
// runs until an end is requested. No exception leaves main.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

#include "dashboard/holdover_history.h"
#include "dashboard/phase_export.h"
#include "dashboard/routes.h"
#include "platform/daemon/hook_runner.h"
#include "platform/daemon/linux_daemon_host.h"
#include "platform/daemon/linux_line.h"
#include "platform/daemon/linux_line_port.h"
#include "platform/daemon/linux_mqtt.h"
#include "platform/daemon/linux_settings_place.h"
#include "platform/daemon/linux_share.h"
#include "platform/daemon/linux_store_lock.h"
#include "platform/daemon/linux_time_outputs.h"
#include "platform/daemon/stderr_log.h"
#include "platform/daemon/systemd_notifier.h"
#include "platform/daemon_machine.h"
#include "programs/velkd/metrics_figures.h"
#include "recorder/home_assistant.h"
#include "recorder/options.h"
#include "recorder/page_figures.h"
#include "recorder/probe.h"
#include "recorder/recorder.h"
#include "recorder/share_device.h"
#include "store/backup.h"
#include "store/export.h"
#include "web/listen_address.h"
#include "web/metrics_route.h"
#include "web/server.h"

namespace velk {
namespace {

int RunExport(const recorder::ExportRequest& asked) {
  // Raw text could set a terminal's title or clipboard, or answer for the user: a file or a
  // pipe only.
  if (asked.raw && ::isatty(STDOUT_FILENO) == 1) {
    std::fprintf(stderr,
                 "velkd: export: --raw would write the receiver's control characters to a "
                 "terminal; redirect standard output to a file or a program\n");
    return recorder::kExitUsage;
  }
  const store::ExportResult result = asked.what == store::ExportRequest::What::kPhase
                                         ? dashboard::ExportPhase(asked, std::cout)
                                     : asked.what == store::ExportRequest::What::kHoldovers
                                         ? dashboard::ExportHoldovers(asked, std::cout)
                                         : store::Export(asked, std::cout);
  std::cout.flush();
  if (!result.ok) {
    std::fprintf(stderr, "velkd: export: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

int RunProbe(const recorder::Probe& asked) {
  LinuxDaemonHost host;
  LinuxLineOpener lines;
  const recorder::ProbeReport report = recorder::RunProbe(asked.request, host, lines);
  const std::string out = asked.json ? recorder::ProbeJson(report) : recorder::ProbeText(report);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return report.error.empty() ? 0 : 1;
}

int RunReadPage(const recorder::ReadPage& asked) {
  std::ifstream file(asked.file, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "velkd read-page: cannot read %s\n", asked.file.c_str());
    return 1;
  }
  std::string page(recorder::kSavedPageBytes, '\0');
  file.read(page.data(), static_cast<std::streamsize>(page.size()));
  page.resize(static_cast<std::size_t>(file.gcount()));
  const std::string out = recorder::SavedPageFigures(page, asked.json);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

// The API's answers take a few megabytes each for a moment, on whichever listener thread
// answers. glibc would keep that memory per thread (an arena each) and, once such a block has
// been freed, take later ones from the arenas too rather than from the system; so velkd, which
// runs for months, would keep the peak of every thread. Large blocks always come from the
// system and go back to it when freed, freed memory at the top of the heap goes back past
// 128 KiB, and two arenas serve all threads.
void KeepMemoryReturned() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
}

int RunBackup(const recorder::BackupRequest& asked) {
  const store::DatabasePath where = store::FindDatabase(asked.data_dir, asked.name);
  const store::BackupResult result = where.error.empty()
                                         ? store::Backup(where.path, asked.target)
                                         : store::BackupResult{.ok = false, .error = where.error};
  if (!result.ok) {
    std::fprintf(stderr, "velkd: backup: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

int RunRecording(const recorder::RecorderConfig& config) {
  KeepMemoryReturned();
  // The host first: SIGTERM and SIGINT are blocked before the hook runner's thread starts, so
  // that thread inherits the mask and an end request always reaches the signalfd.
  LinuxDaemonHost host;
  LinuxLineOpener lines;
  StderrLog log;
  SystemdNotifier notifier;
  // One velkd for one database: refused before anything else starts (a second velkd's shared
  // line would take the first one's link).
  LinuxStoreLocks store_locks;
  const std::unique_ptr<StoreLock> store_lock = recorder::LockStore(config, store_locks, log);
  if (!store_lock) {
    notifier.Stopping();
    return 1;
  }
  std::optional<HookRunner> hook;
  if (config.on_event) hook.emplace(config.name, *config.on_event, log);
  // The shared line lives as long as the recording: its link goes with it on every way out.
  ShareOpen share;
  if (config.share_dir) {
    std::optional<unsigned> group;
    if (config.share_group) {
      std::string why;
      group = ShareGroupId(*config.share_group, &why);
      if (!group) {
        log.Write(LogPriority::kError, config.name + ": --share-group " + *config.share_group +
                                           ": " + why + "; not started");
        return 1;
      }
    }
    share = OpenLinuxShare(*config.share_dir, recorder::SharePortName(config.share_port),
                           config.speed, group);
    if (!share.end) {
      log.Write(LogPriority::kError, config.name + ": --share " + *config.share_dir + ": " +
                                         share.error + "; not started");
      return 1;
    }
    if (const auto why = recorder::DeviceReachesTheShare(config, *share.end)) {
      log.Write(LogPriority::kError, config.name + ": " + *why + "; not started");
      return 1;
    }
    log.Write(LogPriority::kInfo,
              config.name + ": velk can share the line: start it in " + *config.share_dir +
                  " (port " + std::to_string(config.share_port) + " is " + share.end->Path() +
                  (config.share_group ? ", for the group " + *config.share_group : "") + ")");
  }
  // Home Assistant's broker: its own thread, which the end signals never reach either.
  std::optional<LinuxMqtt> mqtt;
  if (config.mqtt) {
    const recorder::MqttConfig& m = *config.mqtt;
    MqttEndpoint endpoint{.host = m.host,
                          .port = m.port,
                          .tls = m.tls,
                          .ca_file = m.ca_file,
                          .client_id = "velkd-" + config.name + "-" + std::to_string(::getpid()),
                          .will_topic = recorder::TopicsFor(config.name).availability,
                          .log_name = config.name};
    if (m.ca_file && ::access(m.ca_file->c_str(), R_OK) != 0) {
      log.Write(LogPriority::kError,
                config.name + ": --mqtt-ca " + *m.ca_file + ": cannot be read; not started");
      return 1;
    }
    if (m.login_file) {
      std::string why;
      const std::optional<MqttLogin> login = ReadMqttLogin(*m.login_file, &why);
      if (!login) {
        log.Write(LogPriority::kError, config.name + ": --mqtt-login " + why + "; not started");
        return 1;
      }
      endpoint.user = login->user;
      endpoint.password = login->password;
    }
    mqtt.emplace(std::move(endpoint), log);
    log.Write(LogPriority::kInfo, config.name + ": Home Assistant through the MQTT broker " +
                                      (m.tls ? "mqtts://" : "mqtt://") + m.host + ":" +
                                      std::to_string(m.port) + " (discovery prefix " + m.prefix +
                                      ")");
  }
  // The line port: its clients are the recorder's, served in its own loop. As with the
  // dashboard's listener, recording comes first: a port that cannot be had is told.
  std::unique_ptr<LinePort> line_port;
  if (config.line_port) {
    const web::ParsedListen where = web::ParseListenAddress(*config.line_port);
    if (!where.address) {
      log.Write(LogPriority::kError, "--line-port " + *config.line_port + ": " + where.error);
      return recorder::kExitUsage;
    }
    LinePortOpen opened =
        OpenLinuxLinePort(where.address->host, where.address->port, where.address->ipv6);
    if (opened.port) {
      line_port = std::move(opened.port);
      if (!web::IsLoopback(*where.address)) {
        log.Write(LogPriority::kNotice,
                  config.name + ": the line port " + line_port->Address() +
                      " is open to the network (no login: keep it to a trusted network)");
      }
    } else {
      log.Write(LogPriority::kError, config.name + ": --line-port " + *config.line_port + ": " +
                                         opened.error + "; no line port until restarted");
    }
  }
  LinuxTimeOutputs time_outputs;
  DaemonMachine machine{.host = host,
                        .lines = lines,
                        .log = log,
                        .notifier = notifier,
                        .hook = hook ? &*hook : nullptr,
                        .share = share.end.get(),
                        .mqtt = mqtt ? &*mqtt : nullptr,
                        .time = config.time_service ? &time_outputs : nullptr,
                        .port = line_port.get()};
  recorder::SnapshotHolder published;
  // The listener's threads start after the host has blocked the end signals, so they never
  // take one. They only read the published snapshot.
  const web::ParsedListen listen = web::ParseListenAddress(config.listen);
  if (!listen.address) {
    log.Write(LogPriority::kError, "--listen " + config.listen + ": " + listen.error);
    return recorder::kExitUsage;
  }
  std::function<bool()> mqtt_connected;
  if (mqtt) mqtt_connected = [&mqtt] { return mqtt->Connected(); };
  SnapshotMetrics metrics(published, config.name, mqtt_connected);
  web::Routes routes;
  routes.GetQuick("/metrics", web::MetricsHandler([&metrics] { return metrics.Latest(); }));
  routes.GetQuick("/healthz", [&published](const web::Request&) {
    return HealthResponse(published.Latest().get());
  });
  dashboard::AddDashboardRoutes(routes, {.name = config.name,
                                         .store_path = recorder::StorePath(config),
                                         .latest = [&published] { return published.Latest(); },
                                         .now_ms = [&host] { return host.UtcMs(); },
                                         .mqtt_connected = mqtt_connected,
                                         .holdover_limit_s = config.holdover_limit_s,
                                         .efc_hz_per_percent = config.efc_hz_per_percent});
  // Recording comes first: a listener that cannot start (its port taken by another program or
  // another velkd) is told, and the receiver is recorded all the same.
  std::string error;
  const std::unique_ptr<web::Server> server = web::Server::Start(
      *listen.address, std::move(routes), {.allowed_hosts = config.allowed_hosts}, &error);
  if (server) {
    const bool local = web::IsLoopback(*listen.address);
    log.Write(local ? LogPriority::kInfo : LogPriority::kNotice,
              config.name + ": dashboard on http://" + web::ToString(*listen.address) +
                  "/ and metrics on /metrics" +
                  (local ? "" : ", open to the network (no login: keep it to a trusted network)"));
  } else {
    log.Write(LogPriority::kError, config.name + ": " + error + "; no metrics until restarted");
  }
  return recorder::RunRecorder(config, machine, published);
}

int VelkdMain(int argc, const char* const* argv) {
  try {
    LinuxSettingsPlace settings;
    const recorder::ParsedOptions parsed = recorder::ParseOptions(argc, argv, &settings);
    if (const auto* message = std::get_if<recorder::Message>(&parsed)) {
      std::fputs(message->text.c_str(), stdout);
      return 0;
    }
    if (const auto* usage = std::get_if<recorder::UsageError>(&parsed)) {
      std::fprintf(stderr, "velkd: %s\n", usage->line.c_str());
      return recorder::kExitUsage;
    }
    if (const auto* asked = std::get_if<recorder::Export>(&parsed))
      return RunExport(asked->request);
    if (const auto* asked = std::get_if<recorder::Probe>(&parsed)) return RunProbe(*asked);
    if (const auto* asked = std::get_if<recorder::ReadPage>(&parsed)) return RunReadPage(*asked);
    if (const auto* asked = std::get_if<recorder::Backup>(&parsed))
      return RunBackup(asked->request);
    return RunRecording(std::get<recorder::Run>(parsed).config);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "<3>velkd: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "<3>velkd: unexpected failure\n");
  }
  return 1;
}

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  return velk::VelkdMain(argc, argv);
}
