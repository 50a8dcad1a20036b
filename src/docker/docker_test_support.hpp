// Test fixture of the Docker commands: the real frame in-process (AppHarness)
// with the program's executable placed in a temporary bin directory, profiles
// and the token cache written as files, and a token endpoint on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/token_cache.hpp"
#include "docker/register.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"
#include "support/temp_dir.hpp"

namespace nv::docker::testfx {

inline constexpr std::string_view kOrgA = "0a1b2c3d-0000-4000-8000-000000000001";
inline constexpr std::string_view kOrgB = "0a1b2c3d-0000-4000-8000-000000000002";

class DockerFixture : public ::testing::Test {
 public:
  DockerFixture() {
    exe = bin.Write("norvane", "#!/bin/sh\n");
    server.OnPrefix("POST", "/realms/", [](const standin::Recorded&) {
      return standin::Answer{200, "application/json",
                             R"({"access_token":"fresh-token","token_type":"bearer","expires_in":3600})"};
    });
  }

  /// Runs a command line with the Docker commands seeing `exe` as the program.
  testing::RunResult Run(std::vector<std::string> args) {
    return h.Run(std::move(args), [this](app::App& app) {
      cli::Command& root = app.root();
      cli::Command* auth = root.FindChild("auth");
      auth->RemoveCommand(auth->FindChild("configure-docker"));
      root.RemoveCommand(root.FindChild("docker-credential-helper"));
      std::filesystem::path program = exe;
      Register(root, Deps{app.auth_world(), app.auth(), [program] { return Result<std::filesystem::path>(program); }});
    });
  }

  /// credentials.json with these profiles (a JSON object text: name → profile).
  void Profiles(std::string_view profiles_json) {
    h.home.Write("config/norvane/credentials.json", "{\"profiles\":" + std::string(profiles_json) + "}");
  }
  /// A token profile of `org` whose token endpoint is the stand-in.
  std::string TokenProfile(std::string_view org, std::string_view extra = "") const {
    return "{\"type\":\"token\",\"organization_id\":\"" + std::string(org) +
           "\",\"token_id\":\"id\",\"token_secret\":\"secret\",\"auth_server\":\"" + server.base_url() + "\"" +
           std::string(extra) + "}";
  }
  /// cache.json holding a token for each (profile, access token, time left).
  struct Cached {
    std::string profile, token;
    std::chrono::seconds left;
  };
  void Cache(const std::vector<Cached>& entries) {
    std::string json = "{\"profiles\":{";
    for (size_t i = 0; i < entries.size(); ++i) {
      auto expiry = auth::FormatExpiry(auth::Clock::now() + entries[i].left);
      json += (i ? "," : "") + ("\"" + entries[i].profile + "\":{\"token\":\"" + entries[i].token +
                                "\",\"type\":\"Bearer\",\"expires\":\"" + expiry + "\"}");
    }
    h.home.Write("cache/norvane/cache.json", json + "}}");
  }

  /// Requests the token endpoint received.
  size_t TokenRequests() const { return server.requests().size(); }

  std::filesystem::path home() const { return h.home.path() / "home"; }
  std::filesystem::path docker_config() const { return home() / ".docker" / "config.json"; }
  std::filesystem::path helper() const { return bin.path() / "docker-credential-norvane"; }
  static unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  testing::AppHarness h;
  testing::TempDir bin;
  std::filesystem::path exe;
  standin::Server server;
};

}  // namespace nv::docker::testfx
