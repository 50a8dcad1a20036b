// The child that finishes work after its parent has stopped waiting: what it
// hands back in time, what it finishes alone, and what it never holds.
#include "sys/detached.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace nv::sys {
namespace {

using namespace std::chrono_literals;

// readlink does not terminate what it writes, so the returned count sets the string's length; a
// failed call gives "".
std::string LinkOf(const std::string& path) {
  char buf[256];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(RunDetached, AnswersInTimeFromAChildThatHoldsNoneOfOurStreams) {
  // Read here, before the child exists: inside the lambda getsid(0) answers for the child, and the
  // two are compared there.
  const pid_t parent_session = getsid(0);
  auto answer = RunDetached(
      [&] {
        return LinkOf("/proc/self/fd/0") + " " + LinkOf("/proc/self/fd/1") + " " + LinkOf("/proc/self/fd/2") +
               (getsid(0) != parent_session ? " own-session" : " our-session");
      },
      10s, 30s);
  ASSERT_TRUE(answer.has_value());
  // A shell's command substitution waits until every holder of its pipe closes it.
  EXPECT_EQ(*answer, "/dev/null /dev/null /dev/null own-session");
}

TEST(RunDetached, WorkOutlastingTheWaitIsFinishedAloneAndEndedAtTheLimit) {
  nv::testing::TempDir dir;
  const auto done = dir.path() / "done";
  auto late = RunDetached(
      [&] {
        std::this_thread::sleep_for(500ms);
        std::ofstream(done) << "finished";
        return std::string("too late");
      },
      50ms, 30s);
  EXPECT_FALSE(late.has_value());
  // The wait ends after 50 ms while the work sleeps 500 ms before it creates the file, so the file
  // must still be absent here.
  EXPECT_FALSE(std::filesystem::exists(done)) << "the wait did not wait for the work";
  // Polls for up to 200 × 50 ms = 10 s, far more than the 500 ms needed, and stops as soon as the
  // file appears.
  for (int i = 0; i < 200 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(std::filesystem::exists(done)) << "the work was not finished after the wait";

  const auto pid_file = dir.path() / "pid";
  auto endless = RunDetached(
      [&] {
        std::ofstream(pid_file) << getpid();
        // Sleeps far past the 1 s limit, so the work cannot end by returning first.
        std::this_thread::sleep_for(600s);
        return std::string();
      },
      50ms, 1s);
  EXPECT_FALSE(endless.has_value());
  for (int i = 0; i < 200 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  int status = 0;
  // Blocks until the child ends and collects its status, which works only while the child is ours
  // and nobody has reaped it. The status must show death by SIGALRM, not an exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << status;
}

}  // namespace
}  // namespace nv::sys
