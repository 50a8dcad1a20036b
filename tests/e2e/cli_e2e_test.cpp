// The built executable, run as a person or a script would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "standin/demo_api.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

using Outcome = nv::testing::ShellOutcome;

// Runs a shell command line with HOME and XDG folders in a fresh temp dir.
Outcome RunShell(const std::string& command_line) {
  nv::testing::TempDir home;
  const std::string h = home.path().string();
  return nv::testing::RunShellLine(
      "HOME=" + h + " XDG_CONFIG_HOME=" + h + "/config XDG_CACHE_HOME=" + h + "/cache " + command_line, home.path());
}

const std::string kBinary = nv::testing::kBinary;

TEST(Executable, VersionAndHelp) {
  Outcome v = RunShell(kBinary + " --version");
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "norvane version 1.13.0\n");
  EXPECT_EQ(v.err, "");

  Outcome h = RunShell(kBinary + " help automation");
  EXPECT_EQ(h.code, 0);
  EXPECT_TRUE(h.out.starts_with("# Output, errors & automation\n"));
  // Every exit code a script can meet is in the table.
  for (const char* code : {"64 ", "66 ", "75 ", "76 ", "77 "}) EXPECT_NE(h.out.find(code), std::string::npos) << code;
}

// A settings or credentials file that cannot be decoded contributes nothing; it
// never stops the program.
TEST(Executable, UndecodableSettingsFilesNeverStopTheProgram) {
  std::string doubling;
  for (int i = 0; i < 40; ++i) doubling += "A=${A}${A}\n";
  const std::string cases[][2] = {
      {"config.toml", "[\n"},
      {"credentials.toml", "[\n"},
      {"config.toml", "[\xc3\xa9]\n"},
      {"config.env", doubling},
  };
  for (const auto& [file, content] : cases) {
    SCOPED_TRACE(file + " " + content.substr(0, 20));
    nv::testing::TempDir home;
    home.Write("config/norvane/" + file, content);
    const std::string h = home.path().string();
    Outcome v = nv::testing::RunShellLine("HOME=" + h + " XDG_CONFIG_HOME=" + h + "/config XDG_CACHE_HOME=" + h +
                                              "/cache " + kBinary + " --version",
                                          home.path());
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "norvane version 1.13.0\n");
  }
}

TEST(Executable, UsageErrorsExit64WithJsonEnvelopeWhenPiped) {
  Outcome o = RunShell(kBinary + " --bogus");
  EXPECT_EQ(o.code, 64);
  EXPECT_NE(o.out.find("Usage:"), std::string::npos);
  EXPECT_EQ(o.err, "{\n  \"error\": {\n    \"kind\": \"usage\",\n    \"message\": \"unknown flag: --bogus\"\n  }\n}\n");
}

TEST(Executable, NameOfTheStartDecidesTheCommand) {
  nv::testing::TempDir dir;
  auto link = dir.path() / "docker-credential-norvane";
  ASSERT_EQ(symlink(kBinary.c_str(), link.c_str()), 0);
  // Started under the helper's name, Docker's own verb is the sub-command of
  // the hidden credential command; under its own name it is an unknown command.
  Outcome helper = RunShell(link.string() + " erase");
  EXPECT_EQ(helper.code, 0) << helper.err;
  EXPECT_EQ(helper.out, "");
  Outcome plain = RunShell(kBinary + " erase");
  EXPECT_EQ(plain.code, 64);
  // Docker's helpers answer "version" with their name, package and version.
  Outcome version = RunShell(link.string() + " version");
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_TRUE(version.out.starts_with("docker-credential-norvane (norvane) ")) << version.out;
  // A word the helper does not know is a usage error, not its help page and success.
  Outcome typo = RunShell(link.string() + " docker-credential-helper get");
  EXPECT_EQ(typo.code, 64) << typo.out;
}

TEST(Executable, CompletionScriptsAreGenerated) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    Outcome o = RunShell(kBinary + " completion " + shell);
    EXPECT_EQ(o.code, 0) << shell << o.err;
    EXPECT_NE(o.out.find("__complete"), std::string::npos) << shell;
  }
  Outcome bash_syntax = RunShell(kBinary + " completion bash | bash -n");
  EXPECT_EQ(bash_syntax.code, 0) << bash_syntax.err;
}

TEST(Executable, ApiCallsAgainstTheStandIn) {
  nv::standin::Server server;
  nv::standin::AddDemoApi(server);
  std::string env = "NORVANE_SERVER=" + server.base_url() + "/v1 NORVANE_AUTH_SERVER=" + server.base_url() +
                    " NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=org-1 ";

  Outcome list = RunShell(env + kBinary + " clusters list -q '[].name' --raw");
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "production\nstaging\ndevelopment\n");

  Outcome table = RunShell(env + kBinary + " clusters list -o table");
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_TRUE(table.out.starts_with("ID ")) << table.out;
  EXPECT_EQ(table.out.find("endpoint"), std::string::npos) << "hidden column";

  Outcome missing = RunShell(env + kBinary + " clusters describe nope -o yaml");
  EXPECT_EQ(missing.code, 66);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("kind: not_found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("message: cluster not found"), std::string::npos) << missing.err;
  EXPECT_GE(server.requests().size(), 3u);
}

// An answer cut inside its header block is no outcome, and a token endpoint that
// never answers ends at the stall limit: both said as what they are, naming the server.
TEST(Executable, BrokenAndSilentServersEndTheCommandWithTheirOwnWords) {
  nv::standin::Server auth;
  nv::standin::AddDemoApi(auth);
  nv::standin::RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: applic");
  std::string token = " NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=org-1 ";
  Outcome describe = RunShell("NORVANE_SERVER=" + cut.base_url() + "/v1 NORVANE_AUTH_SERVER=" + auth.base_url() +
                              token + kBinary + " clusters describe c-1 -o json");
  EXPECT_EQ(describe.code, 76) << describe.err;
  EXPECT_EQ(describe.out, "");
  EXPECT_NE(describe.err.find("\"kind\": \"protocol\""), std::string::npos) << describe.err;
  EXPECT_NE(describe.err.find("the API server at 127.0.0.1:" + std::to_string(cut.port()) +
                              " sent an incomplete response"),
            std::string::npos)
      << describe.err;

  nv::standin::RawServer silent("", nv::standin::RawServer::After::HoldOpen);
  Outcome get_token = RunShell("NORVANE_STALL_TIMEOUT=300ms NORVANE_AUTH_SERVER=" + silent.base_url() + token +
                               kBinary + " auth get-token -o json");
  EXPECT_EQ(get_token.code, 75) << get_token.err;
  EXPECT_NE(get_token.err.find("the auth server at 127.0.0.1:" + std::to_string(silent.port()) +
                               " sent nothing for 300ms (stall-timeout)"),
            std::string::npos)
      << get_token.err;
}

}  // namespace
