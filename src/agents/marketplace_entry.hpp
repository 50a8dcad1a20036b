// The marketplace entry in an agent's settings.json (extraKnownMarketplaces ▸
// norvane): where the agent knows the plugin from, and whether it keeps it
// up to date by itself.
#pragma once

#include <optional>
#include <string>

#include "result/error.hpp"

namespace nv::agents {

struct MarketplaceEntry {
  std::string Repo;
  bool AutoUpdate = false;
};

/// The entry, or nullopt when the file has none.
Result<std::optional<MarketplaceEntry>> readMarketplaceEntry(const std::string& settings_path);

/// Points the entry at the published repository with auto-update on, keeping
/// every other member of the file and of the entry.
Status writeMarketplaceEntry(const std::string& settings_path);

/// Whether the agent updates the plugin by itself: nullopt when the entry has
/// no repository to tell by.
std::optional<bool> autoUpdateState(const std::optional<MarketplaceEntry>& entry, bool blocked);

}  // namespace nv::agents
