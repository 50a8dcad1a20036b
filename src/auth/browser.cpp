#include "auth/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sys/errno_text.hpp"

namespace nv::auth {
namespace {

Error StartError(const std::string& name, int code) {
  if (code == ENOENT && name.find('/') == std::string::npos)
    return Error::New("exec: " + Quote(name) + ": executable file not found in $PATH");
  return Error::New("fork/exec " + name + ": " + sys::ErrnoText(code));
}

std::optional<Error> ExitError(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) return Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return Error::New(std::string("signal: ") + strsignal(WTERMSIG(status)));
  return Error::New("browser ended abnormally");
}

}  // namespace

std::vector<std::string> BrowserCommand(const sys::Environment& env, std::string_view url) {
  std::vector<std::string> argv;
  std::string browser = env.Get("BROWSER").value_or("");
  for (size_t start = 0; start < browser.size();) {
    size_t end = browser.find(' ', start);
    if (end == std::string::npos) end = browser.size();
    if (end > start) argv.emplace_back(browser, start, end - start);
    start = end + 1;
  }
  if (argv.empty()) return {"xdg-open", std::string(url)};
  bool placed = false;
  for (std::string& arg : argv) {
    for (size_t at = arg.find("%s"); at != std::string::npos; at = arg.find("%s", at + url.size())) {
      arg.replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed) argv.emplace_back(url);
  return argv;
}

Status OpenBrowser(const sys::Environment& env, std::string_view url, BrowserOptions options) {
  std::vector<std::string> args = BrowserCommand(env, url);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), so EOF means the program started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Fail("pipe: " + sys::ErrnoText(errno));
  pid_t pid = fork();
  if (pid < 0) {
    int code = errno;
    close(report[0]);
    close(report[1]);
    return Fail("fork: " + sys::ErrnoText(code));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the parent may have threads.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(options.output_fd, 1);
    if (options.output_fd != 2) dup2(options.output_fd, 2);
    execvp(argv[0], argv.data());
    int code = errno;
    ssize_t ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int code = 0;
  ssize_t n;
  do n = read(report[0], &code, sizeof code);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    waitpid(pid, nullptr, 0);
    return Fail(StartError(args[0], code));
  }

  // A launcher such as xdg-open exits at once, with a failure status when it
  // finds no browser; a browser itself keeps running. Watch only briefly.
  auto until = std::chrono::steady_clock::now() + options.settle;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (auto err = ExitError(status)) return Fail(*err);
      return {};
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: someone must collect it when it ends, or it lingers as a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace nv::auth
