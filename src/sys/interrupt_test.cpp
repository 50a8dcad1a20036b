/*
 * Tests InterruptGuard with real signals sent to the test process itself. The fixture first
 * installs a counting handler, so a signal that reaches the earlier action raises a counter
 * instead of ending the run. The guard takes signals on a thread of its own, so outcomes are
 * waited for rather than expected right after kill.
 */
#include "sys/interrupt.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nv::sys {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_before_calls{0};
void CountCall(int /*sig*/) { ++g_before_calls; }

// Puts a counting handler in place of whatever SIGINT and SIGTERM did, and back after.
class InterruptGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_before_calls = 0;
    struct sigaction sa {};
    sa.sa_handler = CountCall;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &saved_int_);
    ::sigaction(SIGTERM, &sa, &saved_term_);
  }
  void TearDown() override {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGTERM, &saved_term_, nullptr);
  }

  // Waits (bounded) until `done` holds; a hang guard, not a timing.
  template <class F>
  static bool Eventually(F done) {
    // Gives up after 500 sleeps of 10 ms, about 5 s; a condition that already holds costs no
    // sleep.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }

  struct sigaction saved_int_ {};
  struct sigaction saved_term_ {};
};

TEST_F(InterruptGuardTest, TheFirstSignalIsNotedAndASecondGoesWhereItWentBefore) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // The counts of 1 and 2 below are per signal.
    g_before_calls = 0;
    {
      InterruptGuard guard;
      EXPECT_EQ(PendingInterrupt(), 0);
      ASSERT_EQ(::kill(::getpid(), sig), 0);
      // Must come before the second kill: a standard signal sent again while still pending merges
      // with the first.
      ASSERT_TRUE(Eventually([] { return PendingInterrupt() != 0; }));
      EXPECT_EQ(PendingInterrupt(), sig);
      EXPECT_EQ(g_before_calls, 0) << "the first signal reached the handler the guard replaced";
      // Noting the first signal put the counting handler back, so this one is counted.
      ASSERT_EQ(::kill(::getpid(), sig), 0);
      EXPECT_TRUE(Eventually([] { return g_before_calls == 1; })) << "the second signal was swallowed";
      EXPECT_EQ(PendingInterrupt(), sig) << "the first signal noted stays the one reported";
    }
    EXPECT_EQ(PendingInterrupt(), 0);
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    EXPECT_TRUE(Eventually([] { return g_before_calls == 2; })) << "the handler before the guard is not back";
  }
}

// libssh and others take a wait cut short by a signal for a failure: the
// guarding thread's waits must run their course.
TEST_F(InterruptGuardTest, TheGuardingThreadsWaitsAreNotCutShort) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    InterruptGuard guard;
    std::thread sender([] {
      std::this_thread::sleep_for(50ms);
      ::kill(::getpid(), SIGINT);
    });
    pollfd p{.fd = fds[0], .events = POLLIN, .revents = 0};
    // Nothing is written to the pipe, so an undisturbed poll times out with 0; the signal arrives
    // about 50 ms into its 400 ms.
    const int ready = ::poll(&p, 1, 400);
    // Saved before join can change errno.
    const int err = errno;
    sender.join();
    EXPECT_EQ(ready, 0) << "poll ended early: errno " << err;
    EXPECT_TRUE(Eventually([] { return PendingInterrupt() == SIGINT; }));
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(InterruptGuardTest, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTERM, &ignore, nullptr);
  {
    InterruptGuard guard;
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // A discarded signal leaves nothing to wait for, so a fixed pause gives a wrongly noted one
    // time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(PendingInterrupt(), 0);
  }
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace nv::sys
