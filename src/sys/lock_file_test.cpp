#include "sys/lock_file.hpp"

#include <gtest/gtest.h>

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

    auto second = LockFile::Acquire(file, milliseconds(60));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), lock.string() + " exists: another program is changing " + file.string() +
                                         " (remove the lock file if none is)");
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

}  // namespace
}  // namespace nv::sys
