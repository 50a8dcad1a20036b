// A machine of stand-in coding agents for tests: shell scripts in a bin
// directory that print what the real agents print and append every argument
// list they get to <name>.calls, and a home directory of their settings.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agents/env.hpp"
#include "agents/run_command.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents::testing {

class StandInMachine {
 public:
  StandInMachine() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(home());
  }

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path data() const { return dir_.path() / "config" / "agents"; }
  const nv::testing::TempDir& dir() const { return dir_; }

  /// Installs `name` whose shell `body` sees the arguments as "$*"; each call
  /// is first recorded, one line of arguments separated by blanks.
  void Agent(const std::string& name, const std::string& body) const {
    std::string log = (bin() / (name + ".calls")).string();
    auto path = dir_.Write("bin/" + name, "#!/bin/sh\necho \"$*\" >> '" + log + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  /// The argument lines `name` was called with, in order.
  std::vector<std::string> Calls(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(dir_.Read("bin/" + name + ".calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void WriteHome(const std::string& relative, const std::string& content) const { dir_.Write("home/" + relative, content); }
  std::string ReadHome(const std::string& relative) const { return dir_.Read("home/" + relative); }

  /// An Env over this machine: agents only from bin, variables only from `vars`.
  Env MakeEnv(std::map<std::string, std::string> vars = {}) const {
    Env env;
    auto bin_dir = bin();
    env.LookPath = [bin_dir](const std::string& name) -> Result<std::string> {
      auto p = bin_dir / name;
      if (::access(p.c_str(), X_OK) != 0) return Fail("exec: " + Quote(name) + ": executable file not found in $PATH");
      return p.string();
    };
    env.Run = [bin_dir](const Context& ctx, const std::string& name, const std::vector<std::string>& args) {
      return RunCommand(ctx, (bin_dir / name).string(), args);
    };
    env.Getenv = [vars](const std::string& name) {
      auto it = vars.find(name);
      return it == vars.end() ? std::string() : it->second;
    };
    env.Home = home().string();
    env.DataDir = data().string();
    env.HTTP = std::make_shared<http::Client>();
    return env;
  }

 private:
  nv::testing::TempDir dir_;
};

}  // namespace nv::agents::testing
