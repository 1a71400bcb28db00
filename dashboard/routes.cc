#include "dashboard/routes.h"

#include <memory>
#include <string>
#include <utility>

#include "dashboard/assets.h"
#include "dashboard/live.h"

namespace velk::dashboard {

void AddDashboardRoutes(web::Routes& routes, DashboardSources sources) {
  for (const Asset& asset : Assets()) {
    routes.Get(std::string(asset.path), [&asset](const web::Request&) {
      return web::Response{.content_type = std::string(asset.content_type),
                           .body = std::string(asset.body)};
    });
  }
  const auto api = std::make_shared<DashboardApi>(std::move(sources));
  const auto route = [&routes, &api](std::string path,
                                     web::Response (DashboardApi::*read)(const web::Request&)) {
    routes.Get(std::move(path),
               [api, read](const web::Request& request) { return ((*api).*read)(request); });
  };
  route("/api/snapshot", &DashboardApi::Snapshot);
  route("/api/page", &DashboardApi::Page);
  route("/api/record", &DashboardApi::Record);
  route("/api/samples", &DashboardApi::Samples);
  route("/api/events", &DashboardApi::Events);
  route("/api/sky", &DashboardApi::Sky);
  route("/api/adev", &DashboardApi::Adev);
  route("/api/holdovers", &DashboardApi::Holdovers);
  route("/api/ageing", &DashboardApi::Ageing);
  const auto live = std::make_shared<LiveUpdates>(api);
  routes.Get("/api/live", [live](const web::Request& request) { return live->Answer(request); });
}

}  // namespace velk::dashboard
