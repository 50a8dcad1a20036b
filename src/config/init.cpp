/*
 * Prepares the settings store and the cache store at start-up and expands the tokens in help text.
 * Both initialisers ask the environment for a base directory, append the app name and load a file
 * from there; initCache creates the directory and file first. initConfig also stores the app name
 * and directory, which substituteAppTokens reads back, so it has to run before help text is
 * expanded.
 */
#include "config/init.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sys/file_io.hpp"
#include "config/go_text.hpp"

namespace nv::config {

Result<std::filesystem::path> initConfig(Store& store, std::string_view app_name, std::string_view env_prefix,
                                         const sys::Environment& env) {
  auto base = sys::UserConfigDir(env);
  if (!base) return std::unexpected(base.error());
  std::filesystem::path dir = sys::JoinPath(base->string(), app_name);
  store.ReadConfigFile(dir, "config");
  store.SetEnvPrefix(std::string(env_prefix));
  store.AutomaticEnv();
  // Explicit values outrank the file and the environment, so an `app-name` in either cannot
  // replace this one. `server-index` is set as a default instead and can be overridden.
  store.Set("app-name", doc::Value(app_name));
  store.Set("config-directory", doc::Value(dir.string()));
  store.SetDefault("server-index", doc::Value(0));
  return dir;
}

namespace {

// O_EXCL: when several processes start at once, the loser of the race finds
// the winner's file and leaves it alone instead of truncating it.
Status CreateEmptyCache(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(sys::PathError("open", file, errno));
  }
  constexpr std::string_view kEmpty = "{}";
  ssize_t n;
  // A write that fails with EINTR has written nothing, so repeating it cannot duplicate the text.
  do {
    n = ::write(fd, kEmpty.data(), kEmpty.size());
  } while (n < 0 && errno == EINTR);
  // A short write sets no errno, so it is reported as a full disk.
  int err = n < 0 ? errno : (static_cast<size_t>(n) != kEmpty.size() ? ENOSPC : 0);
  // close can report a delayed write error; an earlier error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    // Leave no half-written file behind: the next start would take it as the cache.
    ::unlink(file.c_str());
    return std::unexpected(sys::PathError("write", file, err));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> initCache(Store& cache, std::string_view app_name, const sys::Environment& env) {
  auto base = sys::UserCacheDir(env);
  if (!base) return std::unexpected(base.error());
  std::filesystem::path dir = sys::JoinPath(base->string(), app_name);
  if (auto made = sys::MkdirAll(dir, 0777); !made) return std::unexpected(made.error());
  if (auto created = CreateEmptyCache(dir / "cache.json"); !created) return std::unexpected(created.error());
  cache.ReadConfigFile(dir, "cache");
  return dir;
}

std::string substituteAppTokens(std::string_view text, const Store& store) {
  std::string app = store.GetString("app-name");
  // Tokens need no word boundary after them: with the app name "norvane", "$apple" becomes
  // "norvanele".
  std::string out = ReplaceAll(text, "$APP", AsciiUpper(app));
  out = ReplaceAll(out, "$app", app);
  return ReplaceAll(out, "$config-dir", store.GetString("config-directory"));
}

}  // namespace nv::config
