/*
 * Builds the summary of a node in two stages: nodeResult flattens a Node into a record of strings,
 * and nodeTable lays that record out as one row. The table reads only the record, so the member
 * names in the two functions must agree; a name that does not match shows up as an empty cell, not
 * an error.
 */
#include "nodes/node_result.hpp"

#include "report/reporter.hpp"
#include "io/visible_text.hpp"

namespace nv::nodes {

namespace {

// A resource the node does not report counts as a zero quantity, so cpu reads "0" rather than
// being left out.
Quantity Resource(const std::map<std::string, Quantity>& list, const std::string& name) {
  auto it = list.find(name);
  return it == list.end() ? Quantity() : it->second;
}

std::string Label(const Node& node, const std::string& key) {
  auto it = node.labels.find(key);
  return it == node.labels.end() ? std::string() : it->second;
}

// The node's facts come from the cluster, which has them from the machine: a
// cell shows their control characters as spaces (the table would keep colours).
std::string Cell(const doc::Value& result, std::string_view key) {
  const doc::Value* v = result.is_map() ? result.find(key) : nullptr;
  return v != nullptr && v->is_string() ? io::ReplaceControls(v->as_string()) : std::string();
}

}  // namespace

// The status is a constant and node.conditions is not consulted, so readiness has to be settled
// before this call.
doc::Value nodeResult(const Node& node, std::chrono::nanoseconds ready_after) {
  return doc::Value(doc::Map{
      {"name", node.name},
      {"status", "Ready"},
      {"os", node.nodeInfo.osImage},
      {"kernel", node.nodeInfo.kernelVersion},
      {"architecture", node.nodeInfo.architecture},
      {"kubelet", node.nodeInfo.kubeletVersion},
      {"container_runtime", node.nodeInfo.containerRuntimeVersion},
      {"cpu", cpuString(Resource(node.capacity, "cpu"))},
      {"cpu_allocatable", cpuString(Resource(node.allocatable, "cpu"))},
      {"memory", memoryString(Resource(node.capacity, "memory"))},
      {"memory_allocatable", memoryString(Resource(node.allocatable, "memory"))},
      {"region", Label(node, "topology.kubernetes.io/region")},
      {"zone", Label(node, "topology.kubernetes.io/zone")},
      {"ready_after", report::DurationText(ready_after)},
  });
}

TableForm nodeTable(const doc::Value& result) {
  std::string runtime = Cell(result, "container_runtime");
  if (size_t scheme = runtime.find("://"); scheme != std::string::npos) runtime.replace(scheme, 3, " ");
  // Headings and cells are matched by position alone, so a column must be added or moved in both
  // lists.
  return TableForm{
      {"NAME", "STATUS", "READY AFTER", "OS", "KERNEL", "ARCH", "KUBELET", "RUNTIME", "CPU (ALLOCATABLE)",
       "MEMORY (ALLOCATABLE)", "REGION", "ZONE"},
      {Cell(result, "name"), Cell(result, "status"), Cell(result, "ready_after"), Cell(result, "os"),
       Cell(result, "kernel"), Cell(result, "architecture"), Cell(result, "kubelet"), runtime,
       Cell(result, "cpu") + " (" + Cell(result, "cpu_allocatable") + ")",
       Cell(result, "memory") + " (" + Cell(result, "memory_allocatable") + ")", Cell(result, "region"),
       Cell(result, "zone")},
  };
}

}  // namespace nv::nodes
