// Real peers of the login tests: the OAuth 2.0 provider of tests/oauth
// (oidc-provider on Node) and headless Chromium as the browser. A missing
// peer is a broken test machine: the helpers report it as an error for the
// test to fail on, never a reason to skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "result/error.hpp"
#include "io/writer.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace nv::auth::testing {

inline const std::string kOAuthDir = std::string(nv::testing::kSourceDir) + "/tests/oauth";
inline const std::string kBrowserScript = kOAuthDir + "/browser.sh";
inline const std::string kOrg = "test-org";

/// The full path of `name` on PATH, or "".
inline std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

inline Status RequireChromium() {
  if (FindProgram("chromium").empty() && FindProgram("chromium-browser").empty())
    return Fail("chromium is not installed: the login tests use it as the browser (scripts/setup.sh installs it)");
  return {};
}

/// Holds the program's fixed login port (8484) for one test at a time: test
/// processes run in parallel, and tests of the built program cannot move it.
class LoginPortLock {
 public:
  LoginPortLock() : fd_(open("/tmp/norvane-tests-port-8484.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~LoginPortLock() {
    if (fd_ >= 0) close(fd_);
  }
  LoginPortLock(const LoginPortLock&) = delete;
  LoginPortLock& operator=(const LoginPortLock&) = delete;

 private:
  int fd_;
};

/// tests/oauth/server.mjs, started on a free port and stopped with the object.
class OidcServer {
 public:
  struct Options {
    std::vector<int> redirect_ports{};  // besides 8484
    std::string ci_secret = "ci-secret";
    std::string client_auth = "any";  // any, basic or post
  };

  OidcServer() = default;
  OidcServer(const OidcServer&) = delete;
  OidcServer& operator=(const OidcServer&) = delete;
  ~OidcServer() { Stop(); }

  Status Start(const Options& options) {
    std::string node = FindProgram("node");
    if (node.empty()) return Fail("node is not installed: the login tests need it for tests/oauth (apt-get install nodejs npm)");
    if (!std::filesystem::exists(kOAuthDir + "/node_modules/oidc-provider"))
      return Fail("oidc-provider is not installed: run npm ci --prefix tests/oauth (scripts/setup.sh does)");
    std::vector<std::string> args = {node, kOAuthDir + "/server.mjs", "--org", kOrg, "--ci-secret", options.ci_secret,
                                     "--client-auth", options.client_auth};
    for (int p : options.redirect_ports) {
      args.push_back("--redirect-port");
      args.push_back(std::to_string(p));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string log = (log_dir_.path() / "server.log").string();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Fail("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed or killed test leaves no server behind
      dup2(out[1], 1);
      int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) {
      Stop();
      return Fail("the OAuth test server did not start; its log:\n" + nv::testing::ReadFile(log));
    }
    base_ = line.substr(0, line.find('\n'));
    return {};
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  /// "http://127.0.0.1:<port>": the auth_server of the test profiles.
  const std::string& base() const { return base_; }
  std::string token_url() const { return base_ + "/realms/" + kOrg + "/protocol/openid-connect/token"; }

 private:
  nv::testing::TempDir log_dir_;
  pid_t pid_ = -1;
  std::string base_;
};

/// Standard error of a login that runs on another thread: thread-safe, and
/// lets the test wait for a line to appear.
class WatchedWriter final : public io::Writer {
 public:
  void Write(std::string_view chunk) override {
    std::lock_guard lock(mu_);
    text_.append(chunk);
    cv_.notify_all();
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  /// Waits until the text holds `count` line breaks; returns the text then (or at the time limit).
  std::string WaitForLines(size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) >= count; });
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

/// Runs `argv` to its end with output on our stderr; returns the exit status (-1 when it could not start).
inline int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(2, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nv::auth::testing
