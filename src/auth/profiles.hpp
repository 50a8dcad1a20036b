// Profiles: named ways of reaching the service (organisation, auth type,
// credentials, server overrides) kept in the credentials file, or given whole
// by environment variables for scripts and CI.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/profile.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::auth {

/// The authorisation server of an environment profile without NORVANE_AUTH_SERVER.
inline constexpr std::string_view kDefaultAuthServer = "https://auth.norvane.cloud";
/// How list-profiles shows a non-empty secret.
inline constexpr std::string_view kMaskedSecret = "********";

/// Reads the credentials file (credentials.json first, then the other
/// extensions the store decodes) from world.config_dir into world.credentials;
/// a missing, unreadable or undecodable file leaves the store empty, silently.
/// Adds the global option --profile to `root`, bound to the setting `profile`.
void InitCredentialsFile(AuthWorld& world, cli::Command& root);

/// The active profile. An environment profile (access-token-id and
/// access-token-secret both set) wins and the file is not consulted; else the
/// file profile named by the `profile` setting, with organization-id and
/// auth-server applied for this run only. Never fails: an absent profile is empty.
Profile GetProfile(const AuthWorld& world);

/// Completion of --profile: the profiles of the credentials file whose names start
/// with `partial`, each with its type as description. Reads what is already loaded.
cli::Completions ProfileCandidates(const AuthWorld& world, std::string_view partial);

/// What list-profiles prints: one map per profile ("name" and its string
/// members, secrets masked, then "active": whether it is the active profile),
/// in ascending name order.
doc::Value listProfilesData(const AuthWorld& world);

/// The stored name of the active file profile (ProfileName of the `profile`
/// setting); empty when environment credentials take the place of profiles.
std::string ActiveProfileName(const AuthWorld& world);

/// Whether the credentials store holds the profile `name` (stored form).
bool ProfileExists(const AuthWorld& world, std::string_view name);

/// A key whose lower-case name contains "secret" or "password".
bool secretProfileKey(std::string_view key);

/// The stored form of a profile name: "." becomes "-" (the store splits keys
/// at dots) and letters are lower-case (the store's keys are).
std::string ProfileName(std::string_view raw);

/// Sets `values` as members of the profile `name` in
/// <config_dir>/credentials.json (JSON, two-space indent, sorted keys;
/// directory created 0700, file 0600, replaced atomically, a symbolic link
/// followed to the file it names) and in the credentials store. The file is
/// re-read under its lock file, so concurrent runs each keep the other's
/// profile; every other member stays as it is, nulls included. Refuses, naming
/// the file and leaving it untouched, when a rewrite would lose what it holds:
/// it cannot be read back, has a member twice, or has a non-object where the
/// profile goes.
Status SaveProfile(const AuthWorld& world, std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& values);

/// Removes the profile `name` (stored form) from the credentials file and the
/// store, under the lock and with the refusals of SaveProfile, every other
/// member kept. false, with nothing written, when the file holds no such profile.
Result<bool> DeleteProfile(const AuthWorld& world, std::string_view name);

}  // namespace nv::auth
