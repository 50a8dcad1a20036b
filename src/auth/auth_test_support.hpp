// Test fixture of the auth commands: a small command tree (root + the auth
// group) over string streams, a map environment and a temporary
// configuration directory, with fake handlers that record what they are asked.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/handler.hpp"
#include "auth/profiles.hpp"
#include "auth/registry.hpp"
#include "sys/environment.hpp"
#include "config/store.hpp"
#include "http/client.hpp"
#include "io/reader.hpp"
#include "io/writer.hpp"
#include "output/formatter.hpp"
#include "support/temp_dir.hpp"

namespace nv::auth::testfx {

/// What a fake handler was asked and what it answers; outlives the handler's
/// move into the registry.
struct FakeState {
  std::vector<std::string> keys;
  std::string access_token = "tok";
  std::optional<TimePoint> expiry;
  std::optional<Error> refresh_error;
  /// Run inside RefreshToken (to print on standard output, say).
  std::function<void()> during_refresh;
  /// Run inside RefreshToken with the logger it was given.
  std::function<void(const output::Logger&)> log_during_refresh;
  int refreshes = 0;
  int requests = 0;
};

class FakeHandler final : public AuthHandler {
 public:
  explicit FakeHandler(FakeState& state) : s_(state) {}
  Status OnRequest(const output::Logger& log, http::Request& req) override {
    ++s_.requests;
    log.Warn().Msg("fake handler saw a request");
    if (req.headers.Has("Authorization")) return {};
    auto token = RefreshToken(log);
    if (!token) return Fail(token.error());
    req.headers.Set("Authorization", "Bearer " + token->AccessToken);
    return {};
  }
  std::vector<std::string> ProfileKeys() const override { return s_.keys; }
  Result<auth::Token> RefreshToken(const output::Logger& log) override {
    ++s_.refreshes;
    if (s_.during_refresh) s_.during_refresh();
    if (s_.log_during_refresh) s_.log_during_refresh(log);
    if (s_.refresh_error) return Fail(*s_.refresh_error);
    return auth::Token{s_.access_token + "-" + std::to_string(s_.refreshes), "Bearer", "", s_.expiry};
  }

 private:
  FakeState& s_;
};

class AuthFixture {
 public:
  AuthFixture() {
    config.SetEnvPrefix("NORVANE");
    config.AutomaticEnv();
    config.SetDefault("app-name", "norvane");
    config.SetDefault("output-format", "json");
    world.config = &config;
    world.credentials = &credentials;
    world.config_dir = dir.path() / "config" / "norvane";
    world.env = &env;
    world.streams = &streams;
    world.now = [this] { return now; };
    root.use = "norvane";
    root.SetOut(&out);
    user.keys = {"organization_id"};
    token.keys = {"organization_id", "token-id", "token-secret"};
  }

  /// Builds the registry with the "user" and "token" fakes (after the test has
  /// written files and set the environment), as the program does at start-up.
  AuthRegistry& Start() {
    registry = std::make_unique<AuthRegistry>(world, root, client, formatter);
    registry->read_password = [this]() -> Result<std::string> {
      ++prompts;
      return typed;
    };
    registry->UseAuth("user", std::make_unique<FakeHandler>(user));
    registry->UseAuth("token", std::make_unique<FakeHandler>(token));
    return *registry;
  }

  Status Run(const std::vector<std::string>& args) { return root.Execute(args); }

  void SetStdin(std::string text, bool terminal) {
    in = io::StringReader(std::move(text));
    streams.in_terminal = terminal;
  }

  std::filesystem::path credentials_json() const { return world.config_dir / "credentials.json"; }
  std::filesystem::path WriteCredentials(std::string_view name, std::string_view content) const {
    return dir.Write((std::filesystem::path("config") / "norvane" / name).string(), content);
  }

  nv::testing::TempDir dir;
  sys::MapEnvironment env;
  config::Store config{&env};
  config::Store credentials;
  io::StringWriter out, err;
  io::StringReader in;
  io::Streams streams{.in = &in, .out = &out, .err = &err};
  AuthWorld world;
  TimePoint now = TimePoint{} + std::chrono::hours(24 * 365 * 50);
  cli::Command root;
  http::Client client;
  output::DefaultFormatter formatter{
      false, [this] { return output::FormatSettings{config.GetString("output-format"), config.GetString("query")}; },
      out};
  FakeState user, token;
  std::string typed = "  typed secret\t";
  int prompts = 0;
  std::unique_ptr<AuthRegistry> registry;
};

}  // namespace nv::auth::testfx
