#include "auth/profiles.hpp"

#include <algorithm>
#include <vector>

#include "config/cast.hpp"
#include "sys/file_io.hpp"
#include "config/flags.hpp"
#include "config/go_text.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kCredentialsName = "credentials";
constexpr std::string_view kCredentialsFile = "credentials.json";

// Profiles are read from the whole `profiles` object rather than key by key:
// add-profile replaces that object in the store's explicit layer, so reading
// it whole sees the profiles just added together with the ones from the file.
doc::Value ProfilesObject(const config::Store& credentials) {
  auto v = credentials.Get("profiles");
  if (!v || !v->is_map()) return doc::Value::EmptyMap();
  return std::move(*v);
}

Profile EnvironmentProfile(const config::Store& cfg) {
  Profile p;
  p["type"] = "token";
  p["token_id"] = cfg.GetString("access-token-id");
  p["token_secret"] = cfg.GetString("access-token-secret");
  if (cfg.IsSet("organization-id")) p["organization_id"] = cfg.GetString("organization-id");
  p["auth_server"] = cfg.IsSet("auth-server") ? cfg.GetString("auth-server") : std::string(kDefaultAuthServer);
  return p;
}

Profile FileProfile(const AuthWorld& world) {
  Profile p;
  if (world.credentials == nullptr) return p;
  doc::Value profiles = ProfilesObject(*world.credentials);
  const doc::Value* entry = profiles.find(ProfileName(world.config->GetString("profile")));
  if (entry != nullptr && entry->is_map()) {
    // Numbers and booleans read as their text; lists, maps and null as "".
    for (const auto& m : entry->as_map()) p[m.key.str()] = config::CastToString(m.value);
  }
  return p;
}

}  // namespace

void InitCredentialsFile(AuthWorld& world, cli::Command& root) {
  if (world.credentials != nullptr && !world.config_dir.empty()) {
    world.credentials->ReadConfigFile(world.config_dir, kCredentialsName);
  }
  config::AddGlobalFlag(*world.config, root, "profile", "", "Credentials profile to use for authentication",
                        doc::Value("default"));
}

Profile GetProfile(const AuthWorld& world) {
  const config::Store& cfg = *world.config;
  if (cfg.IsSet("access-token-id") && cfg.IsSet("access-token-secret")) return EnvironmentProfile(cfg);

  Profile p = FileProfile(world);
  if (cfg.IsSet("organization-id")) p["organization_id"] = cfg.GetString("organization-id");
  if (cfg.IsSet("auth-server") && !p.contains("auth_server")) p["auth_server"] = cfg.GetString("auth-server");
  return p;
}

doc::Value listProfilesData(const AuthWorld& world) {
  doc::List out;
  if (world.credentials == nullptr) return doc::Value(std::move(out));
  doc::Value profiles = ProfilesObject(*world.credentials);
  std::vector<const doc::Map::Member*> sorted;
  for (const auto& m : profiles.as_map()) {
    if (m.value.is_map()) sorted.push_back(&m);
  }
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key.view() < b->key.view(); });
  for (const doc::Map::Member* m : sorted) {
    doc::Map item;
    item.append("name", doc::Value(m->key));
    for (const auto& field : m->value.as_map()) {
      // The profile's name is its key; a member called "name" must not pass for it.
      if (!field.value.is_string() || field.key.view() == "name") continue;
      bool masked = secretProfileKey(field.key.view()) && !field.value.as_string().empty();
      item.set(field.key.view(), masked ? doc::Value(kMaskedSecret) : field.value);
    }
    out.emplace_back(std::move(item));
  }
  return doc::Value(std::move(out));
}

bool secretProfileKey(std::string_view key) {
  std::string lower = config::AsciiLower(key);
  return lower.find("secret") != std::string::npos || lower.find("password") != std::string::npos;
}

std::string ProfileName(std::string_view raw) {
  std::string name = config::AsciiLower(raw);
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

Status SaveCredentials(const AuthWorld& world) {
  if (world.config_dir.empty()) {
    return Fail("cannot locate the credentials file: the user's configuration directory is unknown");
  }
  // Re-read what is on disk now: a file the store cannot decode (or no longer
  // can) still holds the user's profiles, and replacing it would lose them.
  config::Store probe;
  auto existing = probe.ReadConfigFile(world.config_dir, kCredentialsName);
  if (!existing.empty() && !probe.ConfigFileLoaded()) {
    return Fail("credentials file " + existing.string() +
                " could not be read or parsed; fix or remove it, then add the profile again");
  }
  if (auto st = sys::MkdirAll(world.config_dir, 0700); !st) return st;
  return world.credentials->WriteJsonFile(world.config_dir / kCredentialsFile);
}

}  // namespace nv::auth
