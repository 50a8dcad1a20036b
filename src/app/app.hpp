// The frame: every process-wide object, created once by Init and owned here.
// main() builds one App over the real world; a test builds one over string
// writers, a map environment and temporary directories and runs a command
// line in-process through the same Main.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/runtime.hpp"
#include "auth/registry.hpp"
#include "auth/token.hpp"
#include "cli/command.hpp"
#include "cli/flag_parser.hpp"
#include "config/store.hpp"
#include "http/client.hpp"
#include "io/streams.hpp"
#include "output/console_writer.hpp"
#include "output/formatter.hpp"
#include "output/logger.hpp"
#include "result/error.hpp"
#include "sys/clock.hpp"
#include "sys/environment.hpp"
#include "sys/process.hpp"

namespace nv::app {

struct AppSettings {
  std::string name = "norvane";
  std::string env_prefix = "NORVANE";
  std::string version = "1.13.0";
  bool cache_enabled = true;
};

/// What the program sees of the world. Abstract so tests can fake it.
struct World {
  const sys::Environment* env = nullptr;
  /// The standard streams and their terminal facts; the frame adds the colour decision.
  io::Streams streams;
  /// Time and processes; the real ones unless a test brings fakes.
  sys::Clock* clock = &sys::SystemClock();
  sys::ProcessRunner* runner = &sys::SystemProcessRunner();
  /// Trust these certificate authorities instead of the system's (tests with a TLS stand-in).
  std::string ca_file;
};

class App {
 public:
  App(AppSettings settings, World world);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// Builds the frame: stores, colour decision, logger, formatter, root command,
  /// help, global options. `program_name` is the root's usage word.
  Status Init(std::string_view program_name);
  /// Runs the command line (without the program name). On failure prints the one
  /// error on standard error and returns its kind's exit code; 0 on success.
  int Execute(const cli::Args& args);

  const AppSettings& settings() const { return settings_; }
  const sys::Environment& env() const { return *world_.env; }
  io::Writer& out() { return *world_.streams.out; }
  io::Writer& err() { return *world_.streams.err; }
  /// The standard streams, with the colour decision made by Init.
  const io::Streams& streams() const { return world_.streams; }
  bool terminal() const { return world_.streams.out_terminal; }
  bool color() const { return world_.streams.color; }
  config::Store& config() { return *config_; }
  config::Store& cache() { return *cache_; }
  cli::Command& root() { return *root_; }
  output::Logger& logger() { return *logger_; }
  output::ResponseFormatter& formatter() { return *formatter_; }
  http::Client& client() { return *client_; }
  api::Hooks& hooks() { return hooks_; }
  /// What operations see of the program (client, settings, streams, organisation, hooks).
  api::Runtime& runtime() { return runtime_; }
  /// What the authentication code sees of the program; filled by Init.
  auth::AuthWorld& auth_world() { return auth_world_; }
  /// The handler registry and auth commands; made by the first call.
  auth::AuthRegistry& auth();

  /// Run before every command after the verbose dump (seam for profile defaults
  /// and the plugin-update check). An error stops the command.
  std::function<Status(cli::Command&, const cli::Args&)> program_pre_run;
  /// Run after every command, told whether it succeeded, before the process
  /// exits: work the command started in the background ends here.
  std::function<void(bool succeeded)> finish = [](bool) {};

 private:
  Status RootPreRun(cli::Command& cmd, const cli::Args& args);
  void InstallHelp();

  AppSettings settings_;
  World world_;
  std::unique_ptr<config::Store> config_;
  std::unique_ptr<config::Store> cache_;
  std::unique_ptr<output::ConsoleSink> console_;
  std::unique_ptr<output::Logger> logger_;
  std::unique_ptr<output::ResponseFormatter> formatter_;
  std::unique_ptr<http::Client> client_;
  api::Hooks hooks_;
  api::Runtime runtime_;
  std::unique_ptr<config::Store> credentials_;
  auth::AuthWorld auth_world_;
  std::unique_ptr<auth::AuthRegistry> auth_;
  std::unique_ptr<cli::Command> root_;
};

/// The value of the last -o/--output-format among `args` (before "--"), the
/// words read as the parser reads them against `flags` but without setting
/// anything: errors found before the flags are parsed use it.
std::optional<std::string> OutputFormatInArgs(const cli::Args& args, const cli::FlagChain& flags);

/// "invalid output format %q" unless `output-format` is auto, json, yaml or table.
Status validateOutputFormat(const config::Store& config);

}  // namespace nv::app
