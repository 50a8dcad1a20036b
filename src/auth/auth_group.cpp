/*
 * Builds the `auth` part of the command tree and turns parsed flags and arguments into calls on
 * the auth actions. AddAuthGroup runs first and returns add-profile, which is then passed to
 * AddProfileCommand with the name and keys of an auth type. The keys drive everything there: usage
 * text, accepted argument count, stdin flags and, when the command runs, the options given to
 * AddProfile. The run callbacks keep references to the world, formatter and password reader, so
 * they see the state at run time, not at wiring time.
 */
#include "auth/auth_group.hpp"

#include <algorithm>
#include <memory>

#include "auth/commands.hpp"
#include "auth/profiles.hpp"

namespace nv::auth {

namespace {

std::string Dashed(std::string key) {
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

std::string Spaced(std::string key) {
  std::replace(key.begin(), key.end(), '-', ' ');
  return key;
}

}  // namespace

cli::Command& AddAuthGroup(AuthWorld& world, cli::Command& root, output::ResponseFormatter& formatter) {
  // An `auth` group already under the root is reused, so other code may add its own commands to
  // the same group.
  cli::Command* group = root.FindChild("auth");
  if (group == nullptr) group = &root.AddCommand(std::make_unique<cli::Command>("auth", "Authentication settings"));

  auto add = std::make_unique<cli::Command>("add-profile", "Add user profile for authentication");
  add->aliases = {"add"};
  cli::Command& add_profile = group->AddCommand(std::move(add));

  auto list = std::make_unique<cli::Command>(
      "list-profiles", "List available configured authentication profiles",
      [&world, &formatter](cli::Command& cmd, const cli::Args&) -> Status {
        cmd.silence_usage = true;
        return ListProfiles(world, formatter);
      });
  list->aliases = {"ls"};
  list->args = cli::NoArgs();
  group->AddCommand(std::move(list));
  group->AddCommand(RemoveProfileCommand(world));
  group->AddCommand(UseProfileCommand(world));
  group->AddCommand(StatusCommand(world, formatter));
  return add_profile;
}

// Plain keys become required arguments and secret keys optional ones. For the type "user" with the
// single plain key organization_id, the usage reads "user [flags] <name> <organization-id>".
void AddProfileCommand(cli::Command& add_profile, AuthWorld& world, const std::string& name,
                       const std::vector<std::string>& keys,
                       const std::function<Result<std::string>()>& read_password) {
  std::string suffix = " [flags] <name>";
  // Starts at one for the profile name, which every type requires.
  int required = 1;
  for (const std::string& key : keys) {
    if (secretProfileKey(key)) {
      suffix += " [<" + Dashed(key) + ">]";
    } else {
      suffix += " <" + Dashed(key) + ">";
      ++required;
    }
  }

  cli::Command* cmd = &add_profile;
  if (name.empty()) {
    cmd->use = "add-profile" + suffix;
    cmd->short_desc = "Add a new authentication profile";
  } else {
    // From here `cmd` is the new sub-command, so the argument range, flags and callback below go
    // to it and leave add-profile itself alone.
    cmd = &add_profile.AddCommand(
        std::make_unique<cli::Command>(name + suffix, "Add a new " + name + " authentication profile"));
  }
  // One plain and one secret key give a range of 2 to 3: a secret may be left off the command
  // line, a plain key may not.
  cmd->args = cli::RangeArgs(required, 1 + static_cast<int>(keys.size()));

  cli::FlagSet& flags = cmd->Flags();
  for (const std::string& key : keys) {
    if (!secretProfileKey(key)) continue;
    flags.AddBool(SecretStdinFlag(key), "", false,
                  "Read the " + Spaced(key) + " from standard input instead of a command-line argument");
  }
  flags.AddString("auth-server", "", "", "Override auth server for this profile");
  flags.AddString("api-server", "", "", "Override API server for this profile");
  flags.AddString("observability-server", "", "", "Override Norvane Observability server for this profile");
  flags.AddString("default-output-format", "", "", "Default output format for this profile [json, yaml, table]");
  flags.AddBool("force", "", false, "Replace an existing profile of this name without asking");

  // `name` and `keys` are copied because the callback runs after this function has returned;
  // `read_password` is held by reference and must still exist then.
  cmd->run = [&world, &read_password, name, keys](cli::Command& c, const cli::Args& args) -> Status {
    c.silence_usage = true;
    AddProfileOptions opts;
    opts.type = name;
    opts.keys = keys;
    opts.args = args;
    opts.auth_server = c.Flags().Lookup("auth-server")->string_value();
    opts.api_server = c.Flags().Lookup("api-server")->string_value();
    opts.observability_server = c.Flags().Lookup("observability-server")->string_value();
    opts.default_output_format = c.Flags().Lookup("default-output-format")->string_value();
    opts.force = c.Flags().Lookup("force")->bool_value();
    for (const std::string& key : keys) {
      // Only secret keys had a stdin flag registered above, so the lookup is limited to them.
      const cli::Flag* f = secretProfileKey(key) ? c.Flags().Lookup(SecretStdinFlag(key)) : nullptr;
      if (f != nullptr && f->bool_value()) opts.stdin_keys.insert(key);
    }
    SecretSources secrets{world.streams->in, world.streams->err, world.streams->in_terminal, read_password};
    // A refused profile is the run's only output: the frame prints it, nothing is written.
    return AddProfile(world, secrets, opts);
  };
}

}  // namespace nv::auth
