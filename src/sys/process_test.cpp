/*
 * Runs real shell commands through the system runner and checks what comes back: exit status,
 * captured or streamed output, and how a child ends on a time-out, a stop request or a signal. Run
 * blocks until the child is reaped, so tests that act on it meanwhile use a second thread.
 * StartDetached returns early, and its later failures arrive by callback from a reaper thread.
 * Elapsed times are part of several checks, with wide margins for slow machines. The last test
 * covers the scripted fake, which starts nothing.
 */
#include "sys/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"

namespace nv::sys {
namespace {

using namespace std::chrono_literals;

// Takes the command by value and replaces only its argv, so a test can set a time-out, input or
// callback beforehand.
Result<ProcessResult> Sh(const std::string& script, Command cmd = {}) {
  cmd.argv = {"/bin/sh", "-c", script};
  return SystemProcessRunner().Run(cmd);
}

TEST(SystemProcessRunner, ExitStatusAndBothStreamsAreCapturedApart) {
  struct Case {
    std::string script;
    int code;
    std::string out, err;
  } cases[] = {
      {"echo out; echo err >&2", 0, "out\n", "err\n"},
      {"printf 'no newline'; exit 3", 3, "no newline", ""},
      {"echo only-err >&2; exit 255", 255, "", "only-err\n"},
      // More than a pipe holds, on both streams at once: neither may block the other.
      {"head -c 200000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2", 0,
       std::string(200000, 'o'), std::string(200000, 'e')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    auto got = Sh(c.script);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->exit_code, c.code);
    EXPECT_EQ(got->Succeeded(), c.code == 0);
    EXPECT_EQ(got->out, c.out);
    EXPECT_EQ(got->err, c.err);
  }
}

TEST(SystemProcessRunner, StdinTextAndEnvironmentReachTheChild) {
  Command cmd;
  // 100000 + 5 bytes, the 100005 that wc counts below. That is more than a default 64 KiB pipe
  // holds, so Run has to write it in pieces as the child reads.
  cmd.stdin_text = std::string(100000, 'x') + "\nlast";
  cmd.env = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  auto got = Sh("wc -c; echo \"$ONLY\" \"${HOME-unset}\"", cmd);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->out, "100005\nthis unset\n") << "the given environment replaces ours";

  // Without stdin text the child reads an empty input, not ours.
  auto empty = Sh("wc -c");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->out, "0\n");

  // A child that does not read its input must not stop us (no SIGPIPE death).
  Command ignoring;
  // 1 MiB cannot fit in the pipe, so some writing is still due when the shell closes its input.
  // The write then fails with EPIPE, and Run closes its end and goes on reading output.
  ignoring.stdin_text = std::string(1 << 20, 'y');
  auto closed = Sh("exec 0<&-; echo done", ignoring);
  ASSERT_TRUE(closed) << closed.error().text();
  EXPECT_EQ(closed->out, "done\n");
}

TEST(SystemProcessRunner, TimeOutKillsTheChild) {
  testing::TempDir dir;
  auto marker = dir.path() / "survived";
  Command cmd;
  cmd.timeout = 200ms;
  auto started = std::chrono::steady_clock::now();
  // Only the shell is killed, as own_group is off. Its sleep still holds the output pipe, so Run
  // must stop reading at the deadline; waiting for end of file would take the full 2 s.
  auto got = Sh("echo before; sleep 2; touch '" + marker.string() + "'", cmd);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(got->timed_out);
  EXPECT_FALSE(got->Succeeded());
  EXPECT_EQ(got->term_signal, SIGKILL);
  EXPECT_EQ(got->out, "before\n");
  EXPECT_LT(took, 1500ms);
  // Sleeps until about 2.2 s after the start, past the moment a surviving shell would have run
  // touch.
  std::this_thread::sleep_for(2200ms - took);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the child ran on after its time-out";
}

TEST(SystemProcessRunner, AStopRequestKillsTheChild) {
  std::stop_source stop;
  Command cmd;
  cmd.stop = stop.get_token();
  // The kill happens on this thread, inside request_stop. Run sees the request at its next look,
  // at most about 20 ms later, and sets `stopped`.
  std::thread requester([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto got = Sh("echo before; sleep 20", cmd);
  auto took = std::chrono::steady_clock::now() - started;
  requester.join();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(got->stopped);
  EXPECT_FALSE(got->timed_out);
  EXPECT_FALSE(got->Succeeded());
  EXPECT_EQ(got->term_signal, SIGKILL);
  EXPECT_EQ(got->out, "before\n");
  EXPECT_LT(took, 10s) << "a hang guard: the stop must end the wait long before the child's 20 s";
}

// Atomic because the handler may run on whichever thread receives the signal while the test thread
// reads the count.
std::atomic<int> g_handed_on{0};
void CountHandedOn(int /*sig*/) { ++g_handed_on; }

// The terminal's Ctrl-C goes to the foreground group only: a child in a group
// of its own gets it from us, and the signal then goes where it went before.
TEST(SystemProcessRunner, SignalsToTheProgramReachAChildInAGroupOfItsOwn) {
  struct sigaction counting {
  }, saved{};
  // Installed before Run, so that this is the handler the forwarding has to call and put back.
  counting.sa_handler = CountHandedOn;
  sigemptyset(&counting.sa_mask);
  ::sigaction(SIGINT, &counting, &saved);
  g_handed_on = 0;
  std::thread sender([] {
    // Leaves the child time to start; a signal sent before forwarding is set up would reach only
    // this process.
    std::this_thread::sleep_for(300ms);
    ::kill(::getpid(), SIGINT);
  });
  Command cmd;
  // Shorter than the child's 30 s sleep: if the signal is not passed on, the test ends with
  // timed_out set.
  cmd.timeout = 20s;
  cmd.own_group = true;
  auto r = Sh("sleep 30; echo survived", cmd);
  sender.join();
  // One call both restores the handler from before the test and reads the one Run left in place.
  struct sigaction after {};
  ::sigaction(SIGINT, &saved, &after);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->term_signal, SIGINT);
  // Were only the sleep killed, the shell would go on to print "survived".
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(g_handed_on, 1) << "the handler the program had did not get the signal";
  EXPECT_EQ(after.sa_handler, CountHandedOn) << "the program's handler is not back";
}

TEST(SystemProcessRunner, ProgramsThatCannotStartAreErrors) {
  testing::TempDir dir;
  auto plain = dir.Write("plain", "x");
  // Executable but in no format the system runs: not handed to a shell instead.
  auto garbage = dir.Write("garbage", "\x01\x02 not a program\n");
  // With execute permission granted, the failure comes from the file's content and not from its
  // mode as for `plain`.
  std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
  struct Case {
    std::string program, want;
  } cases[] = {
      {"/nonexistent/prog", "fork/exec /nonexistent/prog: no such file or directory"},
      {"no-such-program-anywhere", "exec: \"no-such-program-anywhere\": executable file not found in $PATH"},
      {plain.string(), "fork/exec " + plain.string() + ": permission denied"},
      {garbage.string(), "fork/exec " + garbage.string() + ": not an executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto got = SystemProcessRunner().Run({.argv = {c.program}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.want);
    EXPECT_FALSE(SystemProcessRunner().StartDetached({c.program}, {}).has_value());
  }
}

TEST(SystemProcessRunner, LinesAreStreamedAsTheyArrive) {
  std::vector<std::pair<OutputStream, std::string>> lines;
  Command cmd;
  // The view points into a buffer that Run erases from after the callbacks, so each line is copied
  // to outlive the call.
  cmd.on_line = [&](OutputStream s, std::string_view line) { lines.emplace_back(s, std::string(line)); };
  // "tail" has no newline, so it is held back and delivered once the child has been reaped.
  auto got = Sh("echo one; echo two; echo warn >&2; printf tail", cmd);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->out, "") << "streamed output is not also kept";
  std::vector<std::pair<OutputStream, std::string>> want = {
      {OutputStream::Stdout, "one"}, {OutputStream::Stdout, "two"}, {OutputStream::Stderr, "warn"},
      {OutputStream::Stdout, "tail"}};
  std::vector<std::pair<OutputStream, std::string>> out_only, want_out;
  for (auto& l : lines) if (l.first == OutputStream::Stdout) out_only.push_back(l);
  for (auto& l : want) if (l.first == OutputStream::Stdout) want_out.push_back(l);
  EXPECT_EQ(out_only, want_out);  // order across the two streams is the scheduler's
  // The count of 4 brings in the stderr line, which the comparison above leaves out.
  EXPECT_EQ(lines.size(), want.size());
}

TEST(SystemProcessRunner, DetachedStartReportsOnlyAnEarlyFailure) {
  // `settle` is an upper limit: the child is checked every 10 ms and an exit is reported at once,
  // so 2 s costs nothing here.
  EXPECT_EQ(SystemProcessRunner().StartDetached({"/bin/false"}, {.settle = 2s}).error().text(), "exit status 1");
  EXPECT_EQ(SystemProcessRunner().StartDetached({"/bin/sh", "-c", "kill -9 $$"}, {.settle = 2s}).error().text(),
            "signal: Killed");
  EXPECT_TRUE(SystemProcessRunner().StartDetached({"/bin/true"}, {.settle = 2s}).has_value());
  auto started = std::chrono::steady_clock::now();
  // Still running after 100 ms counts as started; a background thread collects the child when it
  // ends.
  EXPECT_TRUE(SystemProcessRunner().StartDetached({"/bin/sleep", "3"}, {.settle = 100ms}).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "waited for a running child";
}

TEST(SystemProcessRunner, DetachedFailureAfterTheSettleTimeIsReportedWithinTheWatch) {
  struct Case {
    std::string name, script;
    std::chrono::milliseconds watch;
    std::optional<std::string> want;
  } cases[] = {
      {"fails within the watch", "sleep 0.3; exit 3", 5s, "exit status 3"},
      {"succeeds within the watch", "sleep 0.3", 5s, std::nullopt},
      {"fails after the watch", "sleep 0.6; exit 3", 200ms, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with the reaper thread, which may outlive this iteration.
    struct Seen {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<std::string> text;
    };
    auto seen = std::make_shared<Seen>();
    auto started = SystemProcessRunner().StartDetached(
        {"/bin/sh", "-c", c.script}, {.settle = 50ms, .watch = c.watch, .late_failure = [seen](const Error& e) {
                                        std::lock_guard lock(seen->mu);
                                        seen->text = e.text();
                                        seen->cv.notify_all();
                                      }});
    ASSERT_TRUE(started.has_value());
    // Waiting releases the mutex, so the callback can store its text. A report that came earlier
    // is seen at once by the predicate; the cases that expect none wait the full 1.5 s.
    std::unique_lock lock(seen->mu);
    // Every child has ended well within this.
    seen->cv.wait_for(lock, 1500ms, [&] { return seen->text.has_value(); });
    EXPECT_EQ(seen->text, c.want);
  }
}

TEST(FakeProcessRunner, RecordsEveryCommandAndAnswersFromItsScript) {
  FakeProcessRunner fake;
  // Scripted output is handed to on_line when one is set, split into lines with stdout before
  // stderr: "a", "b", then "w".
  fake.results.push_back(ProcessResult{.exit_code = 0, .out = "a\nb\n", .err = "w\n"});
  fake.results.push_back(Fail("boom"));
  fake.detached_results.push_back(Fail("exit status 3"));

  std::vector<std::string> lines;
  auto first = fake.Run({.argv = {"kubectl", "version"},
                         .on_line = [&](OutputStream, std::string_view l) { lines.emplace_back(l); }});
  ASSERT_TRUE(first);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "w"}));
  EXPECT_EQ(fake.Run({.argv = {"docker", "info"}}).error().text(), "boom");
  // Both scripted answers are used up by now, and the error names the program that had none.
  EXPECT_EQ(fake.Run({.argv = {"unscripted"}}).error().text(), "fake process runner: no result scripted for unscripted");
  EXPECT_EQ(fake.StartDetached({"xdg-open", "u"}, {}).error().text(), "exit status 3");
  // Unlike Run, a detached start with no answer left succeeds.
  EXPECT_TRUE(fake.StartDetached({"xdg-open", "v"}, {}).has_value());
  // Calls that failed or had no answer are recorded as well, with Run and StartDetached sharing
  // one list.
  EXPECT_EQ(fake.commands, (std::vector<std::vector<std::string>>{
                               {"kubectl", "version"}, {"docker", "info"}, {"unscripted"}, {"xdg-open", "u"}, {"xdg-open", "v"}}));
}

}  // namespace
}  // namespace nv::sys
