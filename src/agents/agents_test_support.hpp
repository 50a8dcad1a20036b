// A machine of stand-in coding agents for tests: shell scripts in a bin
// directory that print what the real agents print and append every argument
// list they get to <name>.calls, and a home directory of their settings.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/env.hpp"
#include "agents/run_command.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents::testing {

/// Whether `pid` runs no more within `limit`: gone, or a zombie, which an
/// orphan stays until whoever adopted it collects it.
inline bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// The pid a stand-in wrote to `path`, once it is there (0 when it does not
/// come within `limit`).
inline pid_t PidWrittenTo(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream in(path);
    long pid = 0;
    if (in >> pid && in.peek() == '\n') return static_cast<pid_t>(pid);
    if (std::chrono::steady_clock::now() >= until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// A stand-in agent body that starts a helper, as a launcher starts the real
/// program, writes both pids into `dir` ("launcher", "helper") and waits.
inline std::string LauncherBody(const std::filesystem::path& dir) {
  const std::string at = "'" + dir.string() + "/";
  return "sleep 97 &\necho $! > " + at + "helper'\necho $$ > " + at + "launcher'\nwait";
}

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
