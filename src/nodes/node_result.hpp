// The summary of the new node the add-node command prints: a record of
// strings for the formatter, and its one-row table form.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "doc/value.hpp"
#include "nodes/node.hpp"

namespace nv::nodes {

/// Whole seconds as text ("1m5s"): report::DurationText in the program.

/// The 14 members (name, status "Ready", os, kernel, architecture, kubelet,
/// container_runtime, cpu, cpu_allocatable, memory, memory_allocatable, region,
/// zone, ready_after); `ready_after` is truncated to whole seconds.
doc::Value nodeResult(const Node& node, std::chrono::nanoseconds ready_after);

struct TableForm {
  std::vector<std::string> headings;
  std::vector<std::string> row;
};

/// Twelve columns from NAME to ZONE; members that are not strings give empty cells.
TableForm nodeTable(const doc::Value& result);

}  // namespace nv::nodes
