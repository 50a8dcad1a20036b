#include "sys/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sys/errno_text.hpp"

namespace nv::sys {
namespace {

// What execvp searches when PATH is unset.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

Error StartError(const std::string& file, int code) {
  // The system's "exec format error" does not say what is wrong with the file.
  if (code == ENOEXEC) return Error::New("fork/exec " + file + ": not an executable");
  return Error::New("fork/exec " + file + ": " + ErrnoText(code));
}

}  // namespace

Result<std::string> ResolveProgram(const std::string& name) {
  if (name.empty()) return Fail("exec: no command");
  if (name.find('/') != std::string::npos) return name;
  const char* env_path = std::getenv("PATH");
  std::string_view path = env_path != nullptr ? env_path : kDefaultPath;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string dir(path.substr(start, end - start));
    start = end + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return Fail("exec: " + Quote(name) + ": executable file not found in $PATH");
}

Result<pid_t> SpawnChild(const SpawnRequest& request) {
  if (request.argv.empty()) return Fail("exec: no command");
  auto file = ResolveProgram(request.argv[0]);
  if (!file) return std::unexpected(file.error());
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed, since the parent may have threads.
  std::vector<char*> argv;
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  const bool own_env = request.env != nullptr && request.env->has_value();
  if (own_env) {
    for (const std::string& e : **request.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char* const* child_env = own_env ? envp.data() : environ;

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec), so EOF means the program started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail("fork: " + ErrnoText(code));
  }
  if (pid == 0) {
    // Done in the child, before exec: by the time the parent learns that the
    // program runs, the group exists, so a kill of the group cannot miss it.
    if (request.own_group) ::setpgid(0, 0);
    // The caller may hold SIGPIPE back while it writes to us; a mask survives
    // exec, and the program should meet a closed pipe as programs normally do.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    // Copies above 2 first, so that a source that is itself 0, 1 or 2 is not
    // overwritten before it is used; dup2 clears close-on-exec on the targets.
    int high[3];
    for (int i = 0; i < 3; ++i) high[i] = ::fcntl(request.stdio[i], F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i) ::dup2(high[i], i);
    ::execve(file->c_str(), argv.data(), child_env);
    int code = errno;
    ssize_t ignored = ::write(report[1], &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  do n = ::read(report[0], &code, sizeof code);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    ::waitpid(pid, nullptr, 0);
    return Fail(StartError(*file, code));
  }
  return pid;
}

}  // namespace nv::sys
