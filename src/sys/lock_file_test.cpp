/*
 * Exercises the lock with real files, a helper thread and a forked child, since what counts is
 * which file exists on disk and who keeps a flock on it. Each test takes a lock beside a file in
 * its own temporary directory and then tries Acquire again once the holder is still there, has let
 * go or has been killed.
 */
#include "sys/lock_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace nv::sys {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(LockFile, OneHolderAtATimeAndAStaleLockIsReportedNotTaken) {
  testing::TempDir dir;
  fs::path file = dir.path() / "config";
  fs::path lock = dir.path() / "config.lock";
  {
    auto held = LockFile::Acquire(file, milliseconds(0));
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_TRUE(fs::exists(lock));

    // A flock belongs to the open file, not to the process, so the new descriptor opened by this
    // attempt is refused just as another program's would be.
    auto second = LockFile::Acquire(file, milliseconds(60));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), lock.string() + " exists: another program is changing " + file.string() +
                                         " (remove the lock file if none is)");
    // The source keeps an empty path and fd -1, so its destructor removes nothing; the file goes
    // with `moved`.
    LockFile moved(std::move(*held));
    EXPECT_TRUE(fs::exists(lock)) << "a moved lock is still held";
  }
  EXPECT_FALSE(fs::exists(lock)) << "released when its holder goes";

  auto nowhere = LockFile::Acquire(dir.path() / "missing" / "config", milliseconds(0));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(),
            "open " + (dir.path() / "missing" / "config.lock").string() + ": no such file or directory");
}

TEST(LockFile, WaitsForAnotherProgramsLockToGo) {
  testing::TempDir dir;
  fs::path file = dir.path() / "config";
  fs::path lock = dir.path() / "config.lock";
  // One byte is short of the 13-byte mark, so this lock is not taken for an abandoned one.
  std::ofstream(lock).put('\n');  // as kubectl leaves it while it writes
  bool still_theirs = false;
  std::thread other([&] {
    std::this_thread::sleep_for(milliseconds(150));
    still_theirs = fs::remove(lock);  // false had the waiter taken it over
  });
  auto taken = LockFile::Acquire(file, milliseconds(5000));
  other.join();
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_TRUE(still_theirs);
  EXPECT_TRUE(fs::exists(lock)) << "now ours";
}

// A writer killed while it holds our lock cannot remove it; the next writer
// takes over instead of failing after its wait, while a live holder's lock
// (another process's, ours) still keeps it out.
TEST(LockFile, LockOfAKilledWriterIsTakenOverAndALiveOnesIsNot) {
  testing::TempDir dir;
  fs::path file = dir.path() / "credentials.json";
  fs::path lock = dir.path() / "credentials.json.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto held = LockFile::Acquire(file, milliseconds(0));
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  // The parent's write end is closed by now, so a child that died early would give end of file
  // here, not a hang.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, 'y');

  EXPECT_FALSE(LockFile::Acquire(file, milliseconds(60))) << "the holder is alive";
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(fs::exists(lock)) << "a killed writer leaves its lock";

  // The first open finds the file, RemoveIfAbandoned unlinks it, and although the deadline has
  // passed the free path earns another open.
  auto taken = LockFile::Acquire(file, milliseconds(0));
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_FALSE(LockFile::Acquire(file, milliseconds(60))) << "now held by this process";
}

}  // namespace
}  // namespace nv::sys
