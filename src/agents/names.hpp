// The names every provider shares: the marketplace and plugin, and the
// repository they are published from.
#pragma once

#include <chrono>
#include <string_view>

namespace nv::agents {

inline constexpr std::string_view kMarketplace = "norvane";
inline constexpr std::string_view kPlugin = "norvane";
inline constexpr std::string_view kPluginID = "norvane@norvane";
inline constexpr std::string_view kRepo = "norvanehq/agents";

/// Time limits of agent commands: reading state, and changing it.
inline constexpr std::chrono::seconds kListTimeout{15};
inline constexpr std::chrono::seconds kChangeTimeout{300};

}  // namespace nv::agents
