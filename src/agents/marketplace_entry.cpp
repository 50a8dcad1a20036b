/*
 * Reads a marketplace entry from a settings file, writes it back pointing at the published
 * repository, and derives the auto-update state from it. Reading is lenient: once the file has
 * loaded, a member of the wrong type counts as absent. Writing is stricter and fails when
 * extraKnownMarketplaces is neither an object nor null, so that a user's value is not overwritten.
 */
#include "agents/marketplace_entry.hpp"

#include "agents/json_file.hpp"
#include "agents/names.hpp"
#include "agents/text.hpp"

namespace nv::agents {

Result<std::optional<MarketplaceEntry>> readMarketplaceEntry(const std::string& settings_path) {
  auto settings = readJSONObject(settings_path);
  if (!settings) return std::unexpected(settings.error());
  const doc::Value* known = settings->find("extraKnownMarketplaces");
  if (known == nullptr || !known->is_map()) return std::nullopt;
  const doc::Value* ours = known->as_map().find(kMarketplace);
  if (ours == nullptr || !ours->is_map()) return std::nullopt;
  MarketplaceEntry entry;
  if (const doc::Value* au = ours->as_map().find("autoUpdate"); au != nullptr && au->is_bool())
    entry.AutoUpdate = au->as_bool();
  if (const doc::Value* src = ours->as_map().find("source"); src != nullptr && src->is_map()) {
    if (const doc::Value* repo = src->as_map().find("repo"); repo != nullptr && repo->is_string())
      entry.Repo = std::string(repo->as_string());
  }
  return entry;
}

Status writeMarketplaceEntry(const std::string& settings_path) {
  return updateJSONObject(settings_path, [&](doc::Map& settings) -> Status {
    doc::Value* known = settings.find("extraKnownMarketplaces");
    if (known != nullptr && !known->is_map() && !known->is_null())
      return Fail(settings_path + ": extraKnownMarketplaces is not an object");
    if (known == nullptr || known->is_null()) {
      settings.set("extraKnownMarketplaces", doc::Value::EmptyMap());
      // The pointer from the first lookup was null or led to the replaced null value, so the new
      // map is looked up again.
      known = settings.find("extraKnownMarketplaces");
    }
    doc::Map& marketplaces = known->as_map();
    doc::Value* ours = marketplaces.find(kMarketplace);
    if (ours == nullptr || !ours->is_map()) {
      marketplaces.set(kMarketplace, doc::Value::EmptyMap());
      ours = marketplaces.find(kMarketplace);
    }
    // The source is replaced whole, so other members of an old source do not survive, while
    // siblings of source do.
    ours->as_map().set("source", doc::Value(doc::Map{{"source", "github"}, {"repo", kRepo}}));
    ours->as_map().set("autoUpdate", true);
    return {};
  });
}

std::optional<bool> autoUpdateState(const std::optional<MarketplaceEntry>& entry, bool blocked) {
  // An entry without a repository is undecided, whereas no entry at all falls through to false.
  if (entry && entry->Repo.empty()) return std::nullopt;
  if (entry && entry->AutoUpdate && EqualFold(entry->Repo, kRepo)) return !blocked;
  return false;
}

}  // namespace nv::agents
