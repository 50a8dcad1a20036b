// The provisioning configuration of a new node, made from what the service
// says about the cluster and what the user said about the machine.
#pragma once

#include <string>
#include <vector>

#include "nodes/join_information.hpp"
#include "nodes/labels.hpp"
#include "provision/config.hpp"
#include "result/error.hpp"

namespace nv::nodes {

/// What the user said about the machine.
struct NodePlacement {
  std::string region;
  std::string zone;
  bool install_nvidia_drivers = false;
  Labels labels;
  std::vector<provision::Taint> taints;
};

/// Topology labels first, then the service's own under `engine_label_prefix`,
/// then the user's labels, each replacing an earlier one with the same key.
/// `version` null or without version_current: "the cluster did not report its version";
/// an incomplete configuration: "join information is incomplete: <the first problem>".
Result<provision::Config> buildProvisioningConfig(const joinInformation& join, const clusterVersion* version,
                                                  const std::string& cluster_id, const std::string& provider,
                                                  const NodePlacement& placement,
                                                  const std::string& engine_label_prefix);

}  // namespace nv::nodes
