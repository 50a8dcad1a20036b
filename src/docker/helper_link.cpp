/*
 * Puts a symbolic link to the running program where Docker can start it as a credential helper.
 * ensureCredentialHelper drives the rest: it resolves the program's real path, keeps a good helper
 * found beside it, otherwise makes the link there, and turns to the user's own bin directory when
 * that fails. An error from the first directory is dropped, so the caller sees only one from the
 * second. The PATH note belongs to the second directory alone.
 */
#include "docker/helper_link.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sys/directories.hpp"
#include "sys/file_io.hpp"

namespace nv::docker {

namespace {

// Lowers the first letter so the reason reads on after a colon: "Permission denied" becomes
// "permission denied".
std::string ErrnoText(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

// realpath(3): the path with every link resolved; nullopt when any step fails.
std::optional<std::string> Resolved(const std::string& path, int* err = nullptr) {
  // Given a null buffer, realpath allocates the result, so it is copied and then freed here.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    if (err != nullptr) *err = errno;
    return std::nullopt;
  }
  std::string out(real);
  ::free(real);
  return out;
}

// Process id and nanoseconds make a clash between runs unlikely, not impossible, so
// createCredentialHelper retries when the name is taken.
std::string TempName() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return "." + std::string(kHelperName) + "." + std::to_string(::getpid()) + "." + std::to_string(ts.tv_nsec) + ".tmp";
}

}  // namespace

bool credentialHelperExists(const std::filesystem::path& dir, const std::filesystem::path& executable) {
  std::string path = (dir / kHelperName).string();
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a dangling link as missing.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  // Our own link from an earlier run stays; one left dangling by a moved or
  // removed install, or pointing at another program, is made again.
  auto target = Resolved(path);
  auto self = Resolved(executable.string());
  // Both paths must have resolved, since two empty optionals would compare equal.
  return target && self && *target == *self;
}

Result<std::filesystem::path> createCredentialHelper(const std::filesystem::path& dir,
                                                     const std::filesystem::path& executable) {
  std::filesystem::path dest = dir / kHelperName;
  std::filesystem::path temp;
  int err = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The temporary link sits in the same directory because rename cannot cross file systems.
    temp = dir / TempName();
    if (::symlink(executable.c_str(), temp.c_str()) == 0) {
      err = 0;
      break;
    }
    err = errno;
    // Only a taken name is worth another try; other errors end the loop at once, and a fifth clash
    // is reported as the failure.
    if (err != EEXIST) break;
  }
  if (err != 0) return Fail("symlink " + executable.string() + " " + temp.string() + ": " + ErrnoText(err));
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    err = errno;
    ::unlink(temp.c_str());
    return Fail("rename " + temp.string() + " " + dest.string() + ": " + ErrnoText(err));
  }
  return dest;
}

bool isInPath(const std::filesystem::path& dir, const sys::Environment& env) {
  std::string path = env.Get("PATH").value_or("");
  std::string want = dir.string();
  size_t start = 0;
  // The last entry has no colon after it and is still checked: "/usr/bin:/opt/bin" is cut at 8,
  // then the rest from 9 is compared before the loop ends.
  for (;;) {
    size_t end = path.find(':', start);
    std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (entry == want) return true;
    // An entry that cannot be resolved (missing, empty) is passed over.
    if (auto real = Resolved(entry); real && *real == want) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

void printPathWarning(io::Writer& out, const std::filesystem::path& dir) {
  std::string d = dir.string();
  out.Write("\nNOTE: Add " + d + " to your PATH:\n");
  out.Write("  You can do this by adding export PATH=\"" + d + ":$PATH\" to your shell profile\n\n");
}

Result<std::filesystem::path> ensureCredentialHelper(const std::filesystem::path& home, const sys::ExecutableFunc& executable,
                                                     const sys::Environment& env, io::Writer& out) {
  auto found = executable();
  if (!found) return Fail(found.error().Wrap("failed to find norvane executable"));
  int err = 0;
  // Links are resolved first so the helper lands beside the real file: started through
  // /usr/local/bin/norvane leading to /opt/norvane/norvane, it goes in /opt/norvane.
  auto resolved = Resolved(found->string(), &err);
  if (!resolved) return Fail(sys::PathError("lstat", *found, err).Wrap("failed to resolve norvane path"));
  std::filesystem::path exe(*resolved);

  std::filesystem::path dir = exe.parent_path();
  if (credentialHelperExists(dir, exe)) return dir / kHelperName;
  if (auto made = createCredentialHelper(dir, exe)) return made;

  // The program's directory is not ours to write (a system install): the
  // user's own bin directory, which the link always points back from.
  std::filesystem::path fallback = sys::JoinPath(home.string(), ".local/bin");
  if (auto st = sys::MkdirAll(fallback, 0755); !st) {
    return Fail(st.error().Wrap("failed to create " + fallback.string()));
  }
  // No check for an existing helper here: a file or link of that name is replaced each time this
  // point is reached.
  auto made = createCredentialHelper(fallback, exe);
  if (!made) return Fail(made.error().Wrap("failed to create credential helper"));
  if (!isInPath(fallback, env)) printPathWarning(out, fallback);
  return made;
}

}  // namespace nv::docker
