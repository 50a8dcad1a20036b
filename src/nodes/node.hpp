// The parts of a Kubernetes node record (core API, v1 Node) that the add-node
// command reads: who it is, whether it is Ready, what it runs on, its size.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "doc/value.hpp"
#include "nodes/quantity.hpp"
#include "result/error.hpp"

namespace nv::nodes {

struct NodeCondition {
  std::string type;
  std::string status;  // "True", "False" or "Unknown"
};

struct NodeSystemInfo {
  std::string osImage;
  std::string kernelVersion;
  std::string architecture;
  std::string kubeletVersion;
  std::string containerRuntimeVersion;
};

struct Node {
  std::string name;
  std::map<std::string, std::string> labels;
  std::vector<NodeCondition> conditions;
  NodeSystemInfo nodeInfo;
  std::map<std::string, Quantity> capacity;
  std::map<std::string, Quantity> allocatable;
};

/// The node record of a read; a member of the wrong type or a malformed
/// quantity fails the whole record, as any Kubernetes client refuses it.
Result<Node> decodeNode(const doc::Value& body);

/// The first condition of type "Ready" decides: true when its status is exactly "True".
bool isReady(const Node& node);

}  // namespace nv::nodes
