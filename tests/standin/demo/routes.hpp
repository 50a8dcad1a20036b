// The demo service's pieces, one per group of the API; each adds its routes.
#pragma once

#include <memory>

#include "standin/demo/common.hpp"
#include "standin/demo/store.hpp"

namespace nv::standin::demo {

void AddBillingRoutes(Routes& routes);
void AddClusterRoutes(Routes& routes);
/// The organisation, its users, invites and access tokens.
void AddPeopleRoutes(Routes& routes);
/// Logs and metrics: filters, settings and the Loki and Prometheus queries.
void AddObservabilityRoutes(Routes& routes);
void AddRegistryRoutes(Routes& routes);
/// The roadmap, and feedback below the root.
void AddRoadmapRoutes(Routes& routes);
void AddTicketRoutes(Routes& routes);
/// POST /mcp on the API.
void AddMcpRoutes(Routes& routes);

/// The authorisation server's endpoints under /realms/, sharing `store`.
void AddOAuthEndpoints(Server& server, std::shared_ptr<Store> store);

}  // namespace nv::standin::demo
