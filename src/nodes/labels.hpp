// The --label and --taint values of the add-node command, turned into the
// node labels and startup taints the node registers with.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "provision/config.hpp"
#include "result/error.hpp"

namespace nv::nodes {

using Labels = std::map<std::string, std::string>;

/// "key=value" each, split at the first "="; the value may be empty or hold more "=".
/// A later value with the same key replaces the earlier one.
Result<Labels> parseLabels(const std::vector<std::string>& values);

/// "key=value:Effect" or "key:Effect" each, split at the first ":" and then the first "=".
/// Repeated taints are kept, in order.
Result<std::vector<provision::Taint>> parseTaints(const std::vector<std::string>& values);

}  // namespace nv::nodes
