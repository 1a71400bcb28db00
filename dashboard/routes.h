// The dashboard's routes on velkd's listener: the page and its files at their paths, and the
// JSON API (api.h). All read-only; the API object is shared by the handlers.
#pragma once

#include "dashboard/api.h"
#include "web/server.h"

namespace velk::dashboard {

void AddDashboardRoutes(web::Routes& routes, DashboardSources sources);

}  // namespace velk::dashboard
