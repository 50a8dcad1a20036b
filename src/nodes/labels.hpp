// The --label and --taint values of the add-node command, turned into the
// node labels and startup taints the node registers with.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/completions.hpp"
#include "provision/config.hpp"
#include "result/error.hpp"

namespace nv::nodes {

using Labels = std::map<std::string, std::string>;

/// "key=value" each, split at the first "="; the value may be empty or hold more "=".
/// A later value with the same key replaces the earlier one.
Result<Labels> parseLabels(const std::vector<std::string>& values);

/// The effects a taint may have.
inline constexpr std::string_view kTaintEffects[] = {"NoSchedule", "PreferNoSchedule", "NoExecute"};

/// "key=value:Effect" or "key:Effect" each, split at the first ":" and then the first "=".
/// Repeated taints are kept, in order.
Result<std::vector<provision::Taint>> parseTaints(const std::vector<std::string>& values);

/// Completion of a --taint value: the effects, once the word has its colon.
cli::Completions TaintCandidates(std::string_view partial);

}  // namespace nv::nodes
