#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "auth/token_cache.hpp"
#include "config/settings_edit.hpp"
#include "errors/classify.hpp"
#include "io/visible_text.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kOp = "remove-profile";

Status RemoveProfile(const AuthWorld& world, std::string_view raw) {
  const std::string name = ProfileName(raw);
  auto removed = DeleteProfile(world, name);
  if (!removed) return Fail(Wrap(kOp, ErrKind::Internal, removed.error()));
  if (!*removed) {
    return Fail(CommandError(kOp, ErrKind::NotFound, "profile " + Quote(name) + " not found",
                             "`" + world.program_name + " auth list-profiles` shows the profiles there are."));
  }
  // Tokens of a removed profile would otherwise come back with a new profile of its name.
  if (auto cached = removeProfileFromCache(world, name); !cached) {
    return Fail(
        Wrap(kOp, ErrKind::Internal, cached.error().Wrap("the profile was removed, but not its cached tokens")));
  }
  // A settings file that still named the profile would leave every later run
  // on a profile that is gone: it names none afterwards, so "default" is used,
  // as when nothing ever chose one. --profile and NORVANE_PROFILE are the caller's.
  auto chosen = config::ReadTopLevelSetting(world.config_dir, "config", "profile", world.env);
  if (!chosen || ProfileName(*chosen) != name) return {};
  auto written = config::WriteTopLevelSetting(world.config_dir, "config", "profile", std::nullopt, world.env);
  if (!written) {
    return Fail(Wrap(kOp, ErrKind::Internal,
                     written.error().Wrap("the profile was removed, but the settings file still chooses it")));
  }
  world.streams->err->Write(io::ReplaceControls("Profile " + Quote(name) + " was the default profile; " +
                                                written->string() + " no longer chooses one, so \"default\" is used.") +
                            "\n");
  world.streams->err->Flush();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> RemoveProfileCommand(const AuthWorld& world) {
  auto cmd =
      std::make_unique<cli::Command>("remove-profile <name>", "Remove an authentication profile and its cached tokens",
                                     [&world](cli::Command& c, const cli::Args& args) -> Status {
                                       c.silence_usage = true;
                                       return RemoveProfile(world, args[0]);
                                     });
  cmd->aliases = {"rm"};
  cmd->args = cli::ExactArgs(1);
  cmd->setup = [](cli::Command& c) {
    c.long_desc =
        "Remove an authentication profile from the credentials file, together with the tokens cached for it.\n"
        "\n"
        "When the settings file made it the default profile, the setting is removed too and the profile named "
        "\"default\" is used from then on. Other runs adding or removing profiles at the same time keep theirs.";
    c.example = "  norvane auth remove-profile staging";
  };
  return cmd;
}

}  // namespace nv::auth
