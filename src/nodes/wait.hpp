// Waiting for the new node: first until the cluster knows it, then until it
// reports Ready, both under one deadline, reading the node every 5 seconds.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "nodes/cluster_client.hpp"
#include "nodes/deadline.hpp"
#include "nodes/node.hpp"
#include "result/error.hpp"

namespace nv::nodes {

inline constexpr std::chrono::seconds kNodePollInterval{5};

/// Reads the node at once and then at every tick of a 5-second ticker until a
/// read finds it and `accept` takes it. A read failing other than "not found"
/// ends the wait ("checking node N: cause") unless the deadline has passed;
/// at the deadline the error is `timeout_format` with every "%s" and "%[1]s" as N.
Result<Node> waitForNode(const Deadline& deadline, ClusterClient& client, const std::string& name,
                         const std::function<bool(const Node&)>& accept, std::string_view timeout_format);

/// waitForNode accepting any node.
Status waitForNodeRegistered(const Deadline& deadline, ClusterClient& client, const std::string& name);

/// The time-out texts of the two waits.
inline constexpr std::string_view kNotRegisteredFormat =
    "node %s did not register in time; check `journalctl -u kubelet` on the host for the bootstrap error";
inline constexpr std::string_view kNotReadyFormat =
    "node %s registered but did not become Ready in time; check `kubectl describe node %[1]s` for the condition "
    "it is stuck on";

/// `format` with every "%s" and "%[1]s" replaced by `name`.
std::string formatWithName(std::string_view format, std::string_view name);

}  // namespace nv::nodes
