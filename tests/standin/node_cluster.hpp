// One cluster that a self-managed node can join, with the cluster's own small
// Kubernetes node API on the same stand-in, so the add-node command runs its
// whole course against loopback:
//   POST /v1/clusters/{id}/join_information  the join information (keys, versions, endpoint)
//   GET  /v1/clusters/{id}                   the description: version_current, and an
//                                            endpoint that is this stand-in itself
//   GET  /api/v1/nodes/{name}                404 (a Kubernetes Status) until the node has
//                                            registered, then its node record
//   POST /_test/nodes/{name}?ready=True      registers the node, or changes the status of
//                                            its Ready condition (True, False or Unknown;
//                                            without ?ready it registers not Ready). A JSON
//                                            body, when sent, is the whole node record.
// The last route is how a node reports itself: a test calls it (or the C++
// functions below), and by hand a provisioned machine can run
//   curl -X POST "$STANDIN/_test/nodes/$(hostname)?ready=True"
// Every request's Authorization header is in Server::requests().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "doc/value.hpp"
#include "standin/server.hpp"

namespace nv::standin {

class NodeCluster {
 public:
  /// Adds the routes to `server` for the cluster `cluster_id`; `api_prefix` is the
  /// path of the service's API on the server (the program's server setting).
  NodeCluster(Server& server, std::string cluster_id, std::string api_prefix = "/v1");

  /// Answers the registration route (POST /_test/nodes/...) on `server` too: a
  /// plain-HTTP door for nodes when the service itself speaks HTTPS.
  void ServeRegistrationOn(Server& server);

  /// The join information's body; a test may replace it (a member missing, a wrong type).
  void SetJoinInformation(doc::Value body);
  /// The description's body; by default {id, name, status, version_current, endpoint}.
  void SetDescription(doc::Value body);

  /// A node record as a kubelet on a 4-core, 16 GiB amd64 machine would report it.
  static doc::Value NodeRecord(const std::string& name, const std::string& ready);
  /// Registers `name` (replacing an earlier record) with its Ready condition at `ready`.
  void RegisterNode(const std::string& name, const std::string& ready = "False");
  void RegisterNodeRecord(const std::string& name, doc::Value record);
  /// Sets the status of the registered node's Ready condition.
  void SetReady(const std::string& name, const std::string& ready);
  /// Every node read answers 403 Forbidden while set.
  void Forbid(bool forbidden);
  /// Runs before each node read is answered, with the read's number (1 for the
  /// first); it may register the node, change it, or move a test's clock.
  void BeforeNodeRead(std::function<void(int read)> hook);
  /// Node reads answered so far.
  int node_reads() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nv::standin
