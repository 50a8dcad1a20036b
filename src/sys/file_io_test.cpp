#include "sys/file_io.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/odd_files.hpp"
#include "support/temp_dir.hpp"

namespace nv::sys {
namespace {

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, NewFileGetsTheCreateModeLessUmaskAndExistingKeepsItsMode) {
  testing::TempDir dir;
  mode_t old = ::umask(022);
  auto fresh = dir.path() / "fresh";
  ASSERT_TRUE(ReplaceFile(fresh, "one", 0666));
  EXPECT_EQ(ModeOf(fresh), 0644u);
  ::umask(old);

  ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(fresh, "two", 0600));
  EXPECT_EQ(ModeOf(fresh), 0640u);
  EXPECT_EQ(testing::ReadFile(fresh), "two");
}

TEST(ReplaceFile, WritesThroughAChainOfLinksAndKeepsThem) {
  testing::TempDir dir;
  auto real = dir.path() / "real";
  dir.Write("real", "old");
  ASSERT_EQ(::symlink("real", (dir.path() / "hop").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() / "hop").c_str(), (dir.path() / "link").c_str()), 0);

  ASSERT_TRUE(ReplaceFile(dir.path() / "link", "new", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "hop"));
  EXPECT_EQ(testing::ReadFile(real), "new");

  // A dangling link gets its target created, not replaced by a file.
  ASSERT_EQ(::symlink("later", (dir.path() / "dangling").c_str()), 0);
  ASSERT_TRUE(ReplaceFile(dir.path() / "dangling", "x", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(testing::ReadFile(dir.path() / "later"), "x");
}

TEST(ReplaceFile, LinkLoopIsAnErrorAndNothingIsWritten) {
  testing::TempDir dir;
  ASSERT_EQ(::symlink("b", (dir.path() / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir.path() / "b").c_str()), 0);
  auto st = ReplaceFile(dir.path() / "a", "x", 0600);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("too many levels of symbolic links"), std::string::npos) << st.error().text();
}

TEST(ReadFileIfExists, OnlyARegularFileOfBoundedSizeIsRead) {
  for (testing::OddFile kind : testing::kOddFiles) {
    SCOPED_TRACE(testing::OddReason(kind));
    testing::TempDir dir;
    auto p = dir.path() / "settings.json";
    testing::PlantOddFile(kind, p);
    auto read = testing::WithoutHanging(p, [&] { return ReadFileIfExists(p); });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "read " + p.string() + ": " + testing::OddReason(kind));
  }
  // A file that grows past the cap while it is read stops at the cap as well.
  testing::TempDir dir;
  auto p = dir.Write("grown", std::string(100, 'x'));
  auto small = ReadFileIfExists(p, 99);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "read " + p.string() + ": larger than 99 B");
  auto exact = ReadFileIfExists(p, 100);
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ(**exact, std::string(100, 'x'));
}

struct Owner {
  uid_t uid;
  gid_t gid;
};

Owner OwnerOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_gid};
}

// Run by root over another user's home (sudo -E): the user's file stays theirs,
// and their links lead root nowhere it would not go on its own.
TEST(ReplaceFile, RootKeepsTheOwnerAndFollowsNoLinkItShouldNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  constexpr uid_t kUser = 4242;
  constexpr gid_t kGroup = 4343;
  testing::TempDir dir;
  auto home = dir.path() / "home";
  auto root_only = dir.path() / "root-only";
  std::filesystem::create_directories(home / ".agent");
  std::filesystem::create_directories(root_only);
  ASSERT_EQ(::chmod(root_only.c_str(), 0700), 0);
  for (const auto& d : {home, home / ".agent"}) ASSERT_EQ(::chown(d.c_str(), kUser, kGroup), 0);

  // A plain file of the user's: rewritten, still theirs and still 0600.
  auto own = dir.Write("home/.agent/settings.json", "{}");
  ASSERT_EQ(::chown(own.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFile(own, "{\"a\":1}", 0644));
  EXPECT_EQ(OwnerOf(own).uid, kUser);
  EXPECT_EQ(OwnerOf(own).gid, kGroup);
  EXPECT_EQ(ModeOf(own), 0600u);
  EXPECT_EQ(testing::ReadFile(own), "{\"a\":1}");
  // A new file in the user's folder is theirs too.
  auto fresh = home / ".agent" / "new.json";
  ASSERT_TRUE(ReplaceFile(fresh, "{}", 0644));
  EXPECT_EQ(OwnerOf(fresh).uid, kUser);

  struct Case {
    std::string name;
    uid_t link_owner;
    std::filesystem::path points_to;
    bool followed;
  } cases[] = {
      {"the user's link into a root-only folder", kUser, root_only / "x.json", false},
      {"the user's link into their own folder", kUser, home / "elsewhere.json", false},
      {"root's link into a root-only folder", 0, root_only / "y.json", false},
      {"root's link into the user's folder", 0, home / "kept.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = home / ".agent" / "linked.json";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(c.points_to, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, kGroup), 0);
    auto st = ReplaceFile(link, "{}", 0644);
    EXPECT_EQ(static_cast<bool>(st), c.followed) << (st ? "" : st.error().text());
    EXPECT_EQ(std::filesystem::exists(c.points_to), c.followed);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (!c.followed) {
      EXPECT_TRUE(st.error().text().starts_with("refusing to write ")) << st.error().text();
    }
  }
}

// The id of a process that has exited and been reaped.
pid_t GonePid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Another program's save, as editors and agents make it: a new file renamed over the old.
void SaveAsAnotherProgram(const std::filesystem::path& path, const std::string& text) {
  auto tmp = path.string() + ".theirs";
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(WriteAll(fd.get(), text));
  }
  ASSERT_EQ(::rename(tmp.c_str(), path.c_str()), 0);
}

TEST(UpdateFile, ASaveMadeWhileTheChangeIsMadeIsChangedAgainAndNeverLost) {
  // The other program saves while our change is being made: in the first
  // `saves` rounds, or in every round.
  struct Case {
    int saves;
    bool gives_up;
  } cases[] = {{1, false}, {3, false}, {100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saves);
    testing::TempDir dir;
    auto path = dir.Write("settings", "0");
    int round = 0;
    auto st = UpdateFile(
        path,
        [&](const std::optional<std::string>& current) -> Result<std::string> {
          if (round < c.saves) SaveAsAnotherProgram(path, "saved " + std::to_string(++round));
          return *current + " + ours";
        },
        0600);
    if (c.gives_up) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(),
                path.string() + " kept changing while it was rewritten (another program saves it); try again");
      // Their last save is what stays.
      EXPECT_EQ(testing::ReadFile(path), "saved " + std::to_string(round));
    } else {
      ASSERT_TRUE(st) << st.error().text();
      EXPECT_EQ(testing::ReadFile(path), "saved " + std::to_string(c.saves) + " + ours");
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"settings"});
  }
}

TEST(WriteFileAtomic, RemovesTemporariesOfGoneWritersAndKeepsLiveOnes) {
  testing::TempDir dir;
  const std::string gone = ".f.tmp-" + std::to_string(GonePid()) + "-a1b2c3";
  const std::string live = ".f.tmp-" + std::to_string(::getppid()) + "-d4e5f6";
  const std::string ours = ".f.tmp-" + std::to_string(::getpid()) + "-g7h8i9";
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {gone, false, true},                         // its writer was killed
      {".f.tmp-Xy12Zq", true, true},               // no process id, written minutes ago
      {live, true, true},                          // a live process id but minutes old: a reused id
      {".f.tmp-Qw34Er", false, false},             // no process id, fresh: maybe being written
      {live, false, false},                        // a live writer's
      {ours, false, false},                        // another thread of this process
      {".g.tmp-" + gone.substr(7), false, false},  // another file's
      {"f.tmp-1-abcdef", false, false},            // not of our naming
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.old ? " (old)" : ""));
    testing::TempDir sub;
    auto planted = sub.Write(c.name, "secret");
    if (c.old) {
      struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, planted.c_str(), times, 0), 0);
    }
    ASSERT_TRUE(WriteFileAtomic(sub.path() / "f", "new"));
    EXPECT_EQ(std::filesystem::exists(planted), !c.removed);
    EXPECT_EQ(sub.Read("f"), "new");
  }

  // Leftovers of many killed writers do not pile up: one write clears them all.
  for (int i = 0; i < 20; ++i) dir.Write(".f.tmp-" + std::to_string(GonePid()) + "-zzzzz" + std::to_string(i), "s");
  ASSERT_TRUE(ReplaceFile(dir.path() / "f", "x", 0600));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"f"});
}

}  // namespace
}  // namespace nv::sys
