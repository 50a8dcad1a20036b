#include "app/app.hpp"

#include "config/flags.hpp"
#include "config/http_settings.hpp"
#include "api/middleware.hpp"
#include "api/secrets.hpp"
#include "app/help.hpp"
#include "app/version_command.hpp"
#include "auth/profiles.hpp"
#include "output/highlight.hpp"
#include "config/init.hpp"
#include "errors/cli_error.hpp"
#include "errors/report.hpp"
#include "output/color.hpp"

namespace nv::app {

Status validateOutputFormat(const config::Store& config) {
  return output::CheckOutputFormat(config.GetString("output-format"));
}

/// The output format the command line asks for, read straight from the words, for
/// errors found before (or while) the flags are parsed: a script that asked for
/// JSON gets JSON even when it mistyped the command. The words are walked as the
/// parser walks them (a flag that takes a value takes the next word, shorthands
/// group), so a value that merely looks like -o (`--query -ojson`) is no format.
/// The last one wins, as when parsed; nothing after "--" counts; an unknown
/// flag is passed over.
std::optional<std::string> OutputFormatInArgs(const cli::Args& args, const cli::FlagChain& flags) {
  const cli::Flag* format = flags.Lookup("output-format");
  std::optional<std::string> found;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') continue;
    if (a[1] == '-') {
      std::string_view name = a.substr(2);
      size_t eq = name.find('=');
      const cli::Flag* f = flags.Lookup(name.substr(0, eq));
      std::optional<std::string_view> value;
      if (eq != std::string_view::npos) {
        value = name.substr(eq + 1);
      } else if (f != nullptr && !f->takes_no_value() && i + 1 < args.size()) {
        value = args[++i];
      }
      if (f != nullptr && f == format && value) found = std::string(*value);
      continue;
    }
    // "-abc", "-ovalue", "-o value", "-o=value": letters until one takes a value.
    std::string_view shorthands = a.substr(1);
    while (!shorthands.empty()) {
      const cli::Flag* f = flags.LookupShorthand(shorthands[0]);
      if (f == nullptr) break;
      std::optional<std::string_view> value;
      std::string_view after = shorthands.substr(1);
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        after = {};
      } else if (f->takes_no_value()) {
        // a bool: the next letter is another flag
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        after = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (f == format && value) found = std::string(*value);
      shorthands = after;
    }
  }
  return found;
}

App::App(AppSettings settings, World world) : settings_(std::move(settings)), world_(world) {}
App::~App() = default;

Status App::Init(std::string_view program_name) {
  config_ = std::make_unique<config::Store>(world_.env);
  auto config_dir = config::initConfig(*config_, settings_.name, settings_.env_prefix, *world_.env);
  if (!config_dir) return Fail(config_dir.error());
  cache_ = std::make_unique<config::Store>(nullptr);
  std::filesystem::path cache_dir;
  if (settings_.cache_enabled) {
    auto dir = config::initCache(*cache_, settings_.name, *world_.env);
    if (!dir) return Fail(dir.error());
    cache_dir = *dir;
  }
  credentials_ = std::make_unique<config::Store>(nullptr);

  io::Streams& streams = world_.streams;
  streams.color =
      output::DecideColor(streams.out_terminal, config_->GetBool("color"), config_->GetBool("nocolor"), *world_.env)
          .color;
  const bool color = streams.color;

  console_ = std::make_unique<output::ConsoleSink>(output::ConsoleWriter{streams.err, !color});
  logger_ = std::make_unique<output::Logger>(console_.get());
  logger_->SetLevel(output::Level::Warn);
  // Ignored as before (files written for it may rely on that), but not unsaid:
  // otherwise a typo in it looks like settings that do nothing.
  if (auto problem = config_->ConfigFileProblem()) logger_->Warn().Msg("The settings file is ignored: " + *problem);
  // Its limits are settings, read by the first exchange: commands that talk no HTTP never read them.
  client_ = std::make_unique<http::Client>(
      [this] { return config::ClientOptionsFromSettings(config_.get(), world_.ca_file, "API server"); });
  api::UserAgentMiddleware(*client_, *config_, settings_.version);
  api::LogMiddleware(*client_, *logger_, *config_, color);
  formatter_ = std::make_unique<output::DefaultFormatter>(
      color,
      [&config = *config_] {
        return output::FormatSettings{config.GetString("output-format"), config.GetString("query"),
                                      config.GetBool("raw")};
      },
      *streams.out);
  runtime_.client = client_.get();
  runtime_.config = config_.get();
  runtime_.streams = &streams;
  runtime_.logger = logger_.get();
  runtime_.formatter = formatter_.get();
  runtime_.hooks = &hooks_;
  // Operations see only the organisation of the active profile; the profile itself is auth's.
  runtime_.organization_id = [this]() -> std::optional<std::string> {
    auth::Profile profile = auth::GetProfile(auth_world_);
    auto org = profile.find("organization_id");
    if (org == profile.end()) return std::nullopt;
    return org->second;
  };
  runtime_.markdown = [color](std::string_view text) { return output::Markdown(text, color); };

  auth_world_.config = config_.get();
  auth_world_.credentials = credentials_.get();
  auth_world_.cache = cache_.get();
  auth_world_.cache_file = cache_dir.empty() ? std::filesystem::path() : cache_dir / "cache.json";
  auth_world_.config_dir = *config_dir;
  auth_world_.env = world_.env;
  auth_world_.streams = &streams;
  auth_world_.clock = world_.clock;
  auth_world_.now = [clock = world_.clock] { return clock->WallNow(); };
  auth_world_.runner = world_.runner;
  auth_world_.logger = logger_.get();
  auth_world_.ca_file = world_.ca_file;
  auth_world_.program_name = std::string(program_name);

  root_ = std::make_unique<cli::Command>();
  root_->use = std::string(program_name);
  root_->version = settings_.version;
  root_->SetOut(streams.out);
  root_->persistent_pre_run = [this](cli::Command& cmd, const cli::Args& args) { return RootPreRun(cmd, args); };
  InstallHelp();
  root_->AddCommand(NewVersionCommand());

  config::AddGlobalFlag(*config_, *root_, "verbose", "", "Enable verbose log output", doc::Value(false));
  config::AddGlobalFlag(*config_, *root_, "output-format", "o", "Output format [auto, json, yaml, table]",
                doc::Value("auto"));
  root_->PersistentFlags().Lookup("output-format")->CompleteWith(cli::FixedValues(output::kOutputFormats));
  config::AddGlobalFlag(*config_, *root_, "query", "q", "Filter / project results using JMESPath", doc::Value(""));
  config::AddGlobalFlag(*config_, *root_, "raw", "", "Output result as raw rather than pretty JSON", doc::Value(false));
  return {};
}

auth::AuthRegistry& App::auth() {
  if (!auth_)
    auth_ = std::make_unique<auth::AuthRegistry>(auth_world_, *root_, *client_, *formatter_);
  return *auth_;
}

void App::InstallHelp() { InstallHelpCommand(*root_, *config_, world_.streams.color); }

Status App::RootPreRun(cli::Command& cmd, const cli::Args& args) {
  if (config_->GetBool("verbose")) {
    logger_->SetLevel(output::Level::Debug);
    // Secrets may sit at any depth (a profile's, a nested table's).
    doc::Value settings = api::HideSecretMembers(config_->AllSettings());
    auto event = logger_->Info();
    if (settings.is_map())
      for (const auto& member : settings.as_map()) event.Any(member.key.view(), member.value);
    event.Msg("Configuration");
  }
  if (program_pre_run) {
    if (auto st = program_pre_run(cmd, args); !st) return st;
  }
  return validateOutputFormat(*config_);
}

int App::Execute(const cli::Args& args) {
  auto st = root_->Execute(args);
  world_.streams.out->Flush();
  if (st) return 0;
  if (auto code = ReportedExitCode(st.error())) {
    world_.streams.err->Flush();
    return *code;
  }
  CLIError rec = ReportedRecord(st.error());
  std::string format = config_->GetString("output-format");
  const cli::Flag* format_flag = root_->PersistentFlags().Lookup("output-format");
  if (format_flag == nullptr || !format_flag->changed())
    if (auto asked = OutputFormatInArgs(args, cli::FlagChain(*root_))) format = *asked;
  FormatError(rec, *world_.streams.err, config_->GetBool("verbose"), errorFormat(format, world_.streams.out_terminal));
  world_.streams.err->Flush();
  return rec.ExitCode();
}

}  // namespace nv::app
