/*
 * Chooses per-user directories from environment variables and joins paths purely as text, without
 * asking the file system. Both directory lookups share one helper, which prefers the XDG variable,
 * falls back to HOME and fails when neither has a value. Joining puts the parts together first and
 * then cleans the whole, so ".." in one part can cancel an element of the other.
 */
#include "sys/directories.hpp"

#include <cerrno>
#include <string>
#include <vector>

namespace nv::sys {

namespace {

// An empty variable is as good as none, as in Go's os.Getenv checks.
std::string Var(const Environment& env, std::string_view name) { return env.Get(name).value_or(""); }

Result<std::filesystem::path> UserDir(const Environment& env, std::string_view xdg_var, std::string_view home_sub) {
  std::string dir = Var(env, xdg_var);
  if (dir.empty()) {
    dir = Var(env, "HOME");
    if (dir.empty()) {
      return Fail("neither $" + std::string(xdg_var) + " nor $HOME are defined");
    }
    // HOME is taken as it stands: "/" yields "//.config", whose double slash goes once JoinPath
    // cleans it.
    return std::filesystem::path(dir + "/" + std::string(home_sub));
  }
  if (dir[0] != '/') return Fail("path in $" + std::string(xdg_var) + " is relative");
  return std::filesystem::path(dir);
}

// Go's path.Clean.
std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." removes the element before it, so "/a/./b/../c" becomes "/a/c". With nothing to
      // remove it is dropped under a root ("/.." is "/") but kept in a relative path, where
      // "../../x" stays whole.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

Result<std::filesystem::path> UserConfigDir(const Environment& env) {
  return UserDir(env, "XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> UserCacheDir(const Environment& env) {
  return UserDir(env, "XDG_CACHE_HOME", ".cache");
}

std::filesystem::path JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return {};
  std::string joined(dir);
  // A slash after an empty `dir` would turn a relative name into a path from the root.
  if (!dir.empty() && !name.empty()) joined += '/';
  joined += name;
  return Clean(joined);
}

}  // namespace nv::sys
