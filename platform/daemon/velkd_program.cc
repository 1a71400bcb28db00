#include "platform/daemon/velkd_program.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

#include "dashboard/routes.h"
#include "platform/daemon/hook_runner.h"
#include "platform/daemon/linux_daemon_host.h"
#include "platform/daemon/linux_line.h"
#include "platform/daemon/linux_settings_place.h"
#include "platform/daemon/metrics_figures.h"
#include "platform/daemon/stderr_log.h"
#include "platform/daemon/systemd_notifier.h"
#include "platform/daemon_machine.h"
#include "recorder/options.h"
#include "recorder/recorder.h"
#include "store/export.h"
#include "web/listen_address.h"
#include "web/metrics_route.h"
#include "web/server.h"

namespace velk {
namespace {

int RunExport(const recorder::ExportRequest& asked) {
  store::ExportRequest request{
      .data_dir = asked.data_dir,
      .name = asked.name,
      .from_ms = asked.from_ms,
      .to_ms = asked.to_ms,
      .what = static_cast<store::ExportRequest::What>(asked.what),
      .format = static_cast<store::ExportRequest::Format>(asked.format),
  };
  const store::ExportResult result = store::Export(request, std::cout);
  std::cout.flush();
  if (!result.ok) {
    std::fprintf(stderr, "velkd export: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

int RunRecording(const recorder::RecorderConfig& config) {
  // The host first: SIGTERM and SIGINT are blocked before the hook runner's thread starts, so
  // that thread inherits the mask and an end request always reaches the signalfd.
  LinuxDaemonHost host;
  LinuxLineOpener lines;
  StderrLog log;
  SystemdNotifier notifier;
  std::optional<HookRunner> hook;
  if (config.on_event) hook.emplace(*config.on_event, log);
  DaemonMachine machine{.host = host,
                        .lines = lines,
                        .log = log,
                        .notifier = notifier,
                        .hook = hook ? &*hook : nullptr};
  recorder::SnapshotHolder published;
  // The listener's threads start after the host has blocked the end signals, so they never
  // take one. They only read the published snapshot.
  const web::ParsedListen listen = web::ParseListenAddress(config.listen);
  if (!listen.address) {
    log.Write(LogPriority::kError, "--listen " + config.listen + ": " + listen.error);
    return recorder::kExitUsage;
  }
  SnapshotMetrics metrics(published);
  web::Routes routes;
  routes.Get("/metrics", web::MetricsHandler([&metrics] { return metrics.Latest(); }));
  dashboard::AddDashboardRoutes(routes,
                                {.name = config.name,
                                 .store_path = config.data_dir + "/" + config.name + ".sqlite",
                                 .latest = [&published] { return published.Latest(); },
                                 .now_ms = [&host] { return host.UtcMs(); }});
  // Recording comes first: a listener that cannot start (its port taken by another program or
  // another velkd) is told, and the receiver is recorded all the same.
  std::string error;
  const std::unique_ptr<web::Server> server =
      web::Server::Start(*listen.address, std::move(routes), {}, &error);
  if (server) {
    log.Write(LogPriority::kInfo, config.name + ": dashboard on http://" +
                                      web::ToString(*listen.address) + "/ and metrics on /metrics");
  } else {
    log.Write(LogPriority::kError, config.name + ": " + error + "; no metrics until restarted");
  }
  return recorder::RunRecorder(config, machine, published);
}

}  // namespace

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
    return RunRecording(std::get<recorder::Run>(parsed).config);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "<3>velkd: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "<3>velkd: unexpected failure\n");
  }
  return 1;
}

}  // namespace velk
