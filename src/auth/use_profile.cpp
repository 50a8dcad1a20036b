/*
 * Lets a user choose the default authentication profile from the command line. The command object
 * passes its one argument to UseProfile, which checks that the profile exists and that the
 * configuration directory is known, and only then has the settings file edited. Failures return as
 * a Status for the command layer to report, while the confirmation and an optional note go to the
 * world's error stream. The command holds a reference to the AuthWorld, so that object must
 * outlive it.
 */
#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "config/settings_edit.hpp"
#include "errors/classify.hpp"
#include "io/visible_text.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kOp = "use-profile";

// The newline is appended after ReplaceControls, so it is not part of the text that function
// rewrites.
void Notice(const AuthWorld& world, const std::string& text) {
  world.streams->err->Write(io::ReplaceControls(text) + "\n");
  world.streams->err->Flush();
}

Status UseProfile(const AuthWorld& world, std::string_view raw) {
  // The lookup, the saved value and the messages all use this normalised name: `CI` is looked up
  // and stored as `ci`.
  const std::string name = ProfileName(raw);
  if (!ProfileExists(world, name)) {
    return Fail(CommandError(kOp, ErrKind::NotFound, "profile " + Quote(name) + " not found",
                             "`" + world.program_name + " auth list-profiles` shows the profiles there are; `" +
                                 world.program_name + " auth add-profile` adds one."));
  }
  if (world.config_dir.empty()) {
    return Fail(CommandError(kOp, ErrKind::Internal,
                             "cannot locate the settings file: the user's configuration directory is unknown"));
  }
  auto written = config::WriteTopLevelSetting(world.config_dir, "config", "profile", name, world.env);
  if (!written) return Fail(Wrap(kOp, ErrKind::Internal, written.error()));
  Notice(world, "Profile " + Quote(name) + " is now the default (" + written->string() + ").");

  // Saved all the same, but this run's caller should know why it may not show.
  const config::Store& cfg = *world.config;
  // Both halves of the token must be set for this note; with just one, the profile check below
  // still gets its turn.
  if (cfg.IsSet("access-token-id") && cfg.IsSet("access-token-secret")) {
    Notice(world, "Note: " + cfg.EnvVarName("access-token-id") + " and " + cfg.EnvVarName("access-token-secret") +
                      " are set; while they are, they are used instead of any profile.");
  } else if (cfg.Source("profile") == config::Layer::Environment && ProfileName(cfg.GetString("profile")) != name) {
    // The environment's value is normalised before it is compared: after saving `ci`,
    // NORVANE_PROFILE=dev leads here and NORVANE_PROFILE=CI does not.
    Notice(world, "Note: " + cfg.EnvVarName("profile") + " is set to " + Quote(cfg.GetString("profile")) +
                      "; while it is, it chooses the profile instead of the settings file.");
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> UseProfileCommand(const AuthWorld& world) {
  auto cmd = std::make_unique<cli::Command>("use-profile <name>", "Make a profile the default for authentication",
                                            [&world](cli::Command& c, const cli::Args& args) -> Status {
                                              // Set when the command runs, so a wrong argument
                                              // count, refused earlier, still prints the usage.
                                              c.silence_usage = true;
                                              return UseProfile(world, args[0]);
                                            });
  // The run function reads args[0] unchecked; this rule is applied before it and guarantees that
  // the element exists.
  cmd->args = cli::ExactArgs(1);
  cmd->setup = [](cli::Command& c) {
    c.long_desc =
        "Make a profile the default: every later command uses it unless --profile or NORVANE_PROFILE choose "
        "another.\n"
        "\n"
        "The choice is stored as the \"profile\" setting of the settings file (~/.config/norvane/config.json, or "
        "the config.toml, config.yaml or config.env there), which keeps its other settings and comments. A profile "
        "that does not exist is refused.";
    c.example = "  norvane auth use-profile staging";
  };
  return cmd;
}

}  // namespace nv::auth
