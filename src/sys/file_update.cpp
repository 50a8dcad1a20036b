// Rewriting files of other programs: through their links only where that is
// safe, keeping mode and owner, and without losing a save they made while we
// were busy (they take no lock we could share).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "sys/file_io.hpp"
#include "sys/temporary_file.hpp"

namespace nv::sys {

namespace {

// How often another program's save is merged before the rewrite gives up.
constexpr int kUpdateRounds = 5;
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

std::filesystem::path DirOf(const std::filesystem::path& p) {
  std::filesystem::path dir = p.parent_path();
  return dir.empty() ? "." : dir;
}

// Whether `uid` (primary group `gid`) may create files in `dir`, or in its
// nearest existing ancestor when `dir` is still to be made.
bool CanWriteIn(std::filesystem::path dir, uid_t uid, gid_t gid) {
  if (uid == 0) return true;
  struct stat st;
  while (::stat(dir.c_str(), &st) != 0) {
    if (dir.parent_path() == dir || dir.parent_path().empty()) return false;
    dir = dir.parent_path();
  }
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == gid) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// Follows the chain of links from `path`; with `for_writing`, each link must be
// ours or root's: root running over someone's home (sudo -E) would otherwise
// write wherever their link points.
Result<std::filesystem::path> FollowChain(const std::filesystem::path& path, bool for_writing) {
  std::filesystem::path p = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (for_writing && st.st_uid != 0 && st.st_uid != ::geteuid())
      return Fail("refusing to write through the link " + p.string() + ": it belongs to user " +
                  std::to_string(st.st_uid));
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(PathError("readlink", p, errno));
    target.resize(static_cast<size_t>(n));
    std::filesystem::path next(target);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return std::unexpected(PathError("open", path, ELOOP));
}

// The file a rewrite of `path` goes to. Where a link leads elsewhere, the
// owner of the directory the link sits in must be able to write there
// themselves: a link planted in a user's folder must not lead root into a
// directory only root may change.
Result<std::filesystem::path> WriteTarget(const std::filesystem::path& path) {
  auto target = FollowChain(path, true);
  if (!target || *target == path) return target;
  struct stat home;
  if (::stat(DirOf(path).c_str(), &home) != 0) return std::unexpected(PathError("stat", DirOf(path), errno));
  // Our own folder: the write is ours too, and the kernel's checks are the ones that count.
  if (home.st_uid == ::geteuid()) return target;
  if (!CanWriteIn(DirOf(*target), home.st_uid, home.st_gid))
    return Fail("refusing to write " + target->string() + " through the link " + path.string() + ": user " +
                std::to_string(home.st_uid) + " cannot write in " + DirOf(*target).string());
  return target;
}

// The owner and group a new file under `dir` gets from root: those of the
// directory, so that its owner can go on saving the file.
std::optional<FileOwner> OwnerFor(const std::filesystem::path& dir, const std::optional<FileStamp>& existing) {
  uid_t me = ::geteuid();
  if (existing) {
    if (existing->uid == me && existing->gid == ::getegid()) return std::nullopt;
    // Only root can give a file away; anyone else keeps what they can.
    if (me != 0) return std::nullopt;
    return FileOwner{existing->uid, existing->gid};
  }
  struct stat st;
  if (me != 0 || ::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
  return FileOwner{st.st_uid, st.st_gid};
}

bool NoSuchFlag(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// A rewrite in progress: what the file held at the last look, and which file
// must still be in its place for our version to go there.
struct Round {
  std::optional<std::string> current;
  /// The file in the target's place at the last look; unset when there was none.
  std::optional<FileStamp> expect;
  /// Mode and owner to keep: of the last file read.
  std::optional<FileStamp> keep;
  /// Another program's save taken out of the target's place by our swap, kept
  /// until a version made from it is in place (or put back).
  std::string held;
};

Status ReadInto(Round& r, const std::filesystem::path& from) {
  auto read = ReadFileStamped(from);
  if (!read) return std::unexpected(read.error());
  r.current = std::move(read->text);
  r.expect = r.current ? std::optional<FileStamp>(read->stamp) : std::nullopt;
  r.keep = r.expect;
  return {};
}

void DropHeld(Round& r) {
  if (!r.held.empty()) ::unlink(r.held.c_str());
  r.held.clear();
}

enum class Swap : uint8_t { Done, Again };

// Puts the temporary in the target's place if the file there is still the one
// read; otherwise reads what is there now into `r` for another round.
Result<Swap> SwapIn(Round& r, const Temporary& tmp, const std::filesystem::path& target) {
  auto give_up = [&](std::string_view op, const std::filesystem::path& p, int err) -> Result<Swap> {
    ::unlink(tmp.path.c_str());
    return std::unexpected(PathError(op, p, err));
  };
  if (!r.expect) {
    // Nothing was there: nothing may be there now either.
    if (::renameat2(AT_FDCWD, tmp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Swap::Done;
    int err = errno;
    if (NoSuchFlag(err)) {
      // A file system without the flag: a hard link is made only where no name is.
      if (::link(tmp.path.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.path.c_str());
        return Swap::Done;
      }
      err = errno;
    }
    if (err != EEXIST) return give_up("rename", target, err);
    ::unlink(tmp.path.c_str());
    if (auto read = ReadInto(r, target); !read) return std::unexpected(read.error());
    return Swap::Again;
  }
  // Exchanged, not renamed over: whatever was in the target's place survives
  // the step, so another program's save is never lost, only merged again.
  if (::renameat2(AT_FDCWD, tmp.path.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    int err = errno;
    if (err == ENOENT) {  // removed meanwhile
      ::unlink(tmp.path.c_str());
      if (auto read = ReadInto(r, target); !read) return std::unexpected(read.error());
      return Swap::Again;
    }
    if (!NoSuchFlag(err)) return give_up("rename", target, err);
    // A file system without exchange: look just before the rename.
    struct stat now;
    if (::lstat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) && StampOf(now).SameAs(*r.expect)) {
      if (::rename(tmp.path.c_str(), target.c_str()) != 0) return give_up("rename", target, errno);
      return Swap::Done;
    }
    ::unlink(tmp.path.c_str());
    if (auto read = ReadInto(r, target); !read) return std::unexpected(read.error());
    return Swap::Again;
  }
  struct stat out;
  bool same = ::lstat(tmp.path.c_str(), &out) == 0 && S_ISREG(out.st_mode) && StampOf(out).SameAs(*r.expect);
  if (same) {
    ::unlink(tmp.path.c_str());
    return Swap::Done;
  }
  // Someone saved in the meantime: their file now sits under our temporary name.
  if (!S_ISREG(out.st_mode)) {
    DropHeld(r);
    ::rename(tmp.path.c_str(), target.c_str());
    return Fail("read " + target.string() + ": not a regular file");
  }
  FileStamp ours = tmp.stamp;
  if (auto read = ReadInto(r, tmp.path); !read) {
    DropHeld(r);
    ::rename(tmp.path.c_str(), target.c_str());
    return std::unexpected(read.error());
  }
  DropHeld(r);  // an older save of theirs, which their newer one replaced
  r.held = tmp.path;
  r.expect = ours;
  return Swap::Again;
}

// Puts another program's save we took out back in the target's place.
void PutBack(Round& r, const std::filesystem::path& target) {
  if (!r.held.empty()) ::rename(r.held.c_str(), target.c_str());
  r.held.clear();
}

}  // namespace

Result<std::filesystem::path> FollowLinks(const std::filesystem::path& path) { return FollowChain(path, false); }

Status UpdateFile(const std::filesystem::path& path, const Rewrite& rewrite, unsigned create_mode) {
  auto target = WriteTarget(path);
  if (!target) return std::unexpected(target.error());
  const std::filesystem::path dir = DirOf(*target);
  if (auto made = MkdirAll(dir, 0755); !made) return made;
  Round r;
  if (auto read = ReadInto(r, *target); !read) return read;
  for (int round = 0; round < kUpdateRounds; ++round) {
    auto content = rewrite(r.current);
    if (!content) {
      PutBack(r, *target);
      return std::unexpected(content.error());
    }
    mode_t mode = r.keep ? r.keep->mode : (static_cast<mode_t>(create_mode) & ~CurrentUmask());
    auto tmp = WriteTemporary(*target, *content, mode, OwnerFor(dir, r.keep));
    if (!tmp) {
      PutBack(r, *target);
      return std::unexpected(tmp.error());
    }
    auto swapped = SwapIn(r, *tmp, *target);
    if (!swapped) {
      PutBack(r, *target);
      return std::unexpected(swapped.error());
    }
    if (*swapped == Swap::Done) {
      DropHeld(r);
      return {};
    }
  }
  PutBack(r, *target);
  return Fail(path.string() + " kept changing while it was rewritten (another program saves it); try again");
}

Status ReplaceFile(const std::filesystem::path& path, std::string_view content, unsigned create_mode) {
  return UpdateFile(
      path, [content](const std::optional<std::string>&) -> Result<std::string> { return std::string(content); },
      create_mode);
}

}  // namespace nv::sys
