/*
 * Locates the running program through /proc and other programs through PATH. The search reads PATH
 * from the Environment passed in, but tests each candidate against the real file system.
 */
#include "sys/executable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace nv::sys {

Result<std::filesystem::path> ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts a long target without an error, so a completely filled buffer counts as failure.
  if (n < 0 || static_cast<size_t>(n) == buf.size()) {
    return std::unexpected(Error::New("readlink /proc/self/exe: cannot determine the executable's path"));
  }
  buf.resize(static_cast<size_t>(n));
  return std::filesystem::path(buf);
}

std::optional<std::filesystem::path> LookPath(std::string_view name, const Environment& env) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string path = env.Get("PATH").value_or("");
  size_t start = 0;
  // `<=` lets an empty last entry count: "/bin:" has size 5, and the round starting at 5 yields
  // "", meaning ".".
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // AT_EACCESS tests the effective user and group rather than the real ones.
    if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) continue;
    // The first executable found decides, even when its directory is relative.
    if (dir[0] != '/') return std::nullopt;
    return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

}  // namespace nv::sys
