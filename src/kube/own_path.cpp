#include "kube/own_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nv::kube {

std::optional<std::filesystem::path> LookPath(std::string_view name, const config::Environment& env) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string path = env.Get("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) continue;
    // The first executable found decides, even when its directory is relative.
    if (dir[0] != '/') return std::nullopt;
    return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

std::string findOwnPath(const cli::Command& cmd, const config::Environment& env, const ExecutableFunc& executable) {
  std::string name = cmd.Root()->name();
  if (LookPath(name, env)) return name;
  if (executable) {
    if (auto self = executable()) return self->string();
  }
  return name;
}

}  // namespace nv::kube
