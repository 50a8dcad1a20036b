// What `kubectl get nodes` reads from a cluster's API besides the nodes
// themselves: the discovery documents that tell it "nodes" is a resource of the
// core group, and the list as a server-side table (the form kubectl asks for
// first) or as a plain NodeList.
#pragma once

#include <map>
#include <string>

#include "doc/value.hpp"
#include "standin/server.hpp"

namespace nv::standin {

/// GET /version, /api, /apis and /api/v1 as a cluster's API server answers them
/// with the core group's nodes alone.
void AddNodeDiscovery(Server& server, const std::string& kubernetes_version);

/// The answer to GET /api/v1/nodes for `nodes` (name → node record): a
/// meta.k8s.io/v1 Table with kubectl's columns when `accept` asks for one, else a
/// NodeList. `now` is seconds since the epoch, for the AGE column.
Answer NodeListAnswer(const std::map<std::string, doc::Value>& nodes, const std::string& accept, long long now);

}  // namespace nv::standin
