#include "nodes/labels.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace nv::nodes {

Result<Labels> parseLabels(const std::vector<std::string>& values) {
  Labels labels;
  for (const std::string& text : values) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return Fail("invalid label " + Quote(text) + ": expected key=value");
    labels[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return labels;
}

Result<std::vector<provision::Taint>> parseTaints(const std::vector<std::string>& values) {
  std::vector<provision::Taint> taints;
  for (const std::string& text : values) {
    // Everything after the first colon is the effect, so "a=b:c:NoSchedule" is refused
    // for its effect rather than read as a value holding a colon.
    size_t colon = text.find(':');
    if (colon == std::string::npos)
      return Fail("invalid taint " + Quote(text) + ": expected key=value:Effect or key:Effect");
    std::string_view key_value = std::string_view(text).substr(0, colon);
    std::string effect = text.substr(colon + 1);
    size_t eq = key_value.find('=');
    std::string key(key_value.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : std::string(key_value.substr(eq + 1));
    if (key.empty()) return Fail("invalid taint " + Quote(text) + ": the key is empty");
    if (std::ranges::find(kTaintEffects, effect) == std::end(kTaintEffects))
      return Fail("invalid taint " + Quote(text) + ": the effect must be NoSchedule, PreferNoSchedule or NoExecute");
    taints.push_back(provision::Taint{std::move(key), std::move(value), std::move(effect)});
  }
  return taints;
}

cli::Completions TaintCandidates(std::string_view partial) {
  cli::Completions out;
  out.directive = cli::kCompDirectiveNoFileComp;
  // The key and value are the user's own; only the effect after the colon is known.
  size_t colon = partial.find(':');
  if (colon == std::string_view::npos) return out;
  for (std::string_view effect : kTaintEffects)
    if (effect.starts_with(partial.substr(colon + 1)))
      out.lines.push_back(std::string(partial.substr(0, colon + 1)) + std::string(effect));
  return out;
}

}  // namespace nv::nodes
