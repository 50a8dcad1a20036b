/*
 * Leads from a registry host to the name of the profile for its organization: the host's first
 * label is taken if it is a well-formed id, then the credentials are searched for that id. Either
 * step answers an empty string for no match, and the search accepts one, so the calls can be
 * chained.
 */
#include "docker/organization.hpp"

#include <algorithm>
#include <vector>

#include "config/cast.hpp"

namespace nv::docker {

bool IsOrganizationID(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place != (c == '-')) return false;
    if (!dash_place && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string parseOrgIDFromHost(std::string_view host) {
  // Without a dot, find gives npos and the whole host is tested.
  std::string_view first = host.substr(0, host.find('.'));
  return IsOrganizationID(first) ? std::string(first) : std::string();
}

std::string findProfileByOrgID(const auth::AuthWorld& world, std::string_view org) {
  if (world.credentials == nullptr || org.empty()) return {};
  auto profiles = world.credentials->Get("profiles");
  if (!profiles || !profiles->is_map()) return {};
  std::vector<std::string> matches;
  for (const auto& m : profiles->as_map()) {
    if (!m.value.is_map()) continue;
    const doc::Value* id = m.value.find("organization_id");
    if (id != nullptr && config::CastToString(*id) == org) matches.push_back(m.key.str());
  }
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace nv::docker
