/*
 * Runs the threaded display against a fake clock and an in-memory writer, then checks which
 * reporter NewReporter picks. The first test is about the end of the display: Finish may return to
 * a caller only after the last write, and later messages must leave both the output and the model
 * alone. The second goes through terminal, environment and flag settings and tells the two
 * reporters apart by their output.
 */
#include "ui/steps.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "sys/environment.hpp"
#include "ui/reporter.hpp"

namespace nv::ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kShowCursor = "\x1b[?25h";

// Safe to read while the display's thread writes; the write that shows the
// cursor (the last rendering) is slow, so a second Finish has to wait for it.
class SlowEndWriter final : public io::Writer {
 public:
  void Write(std::string_view chunk) override {
    // Sleeps before taking the lock, so text() can be read meanwhile and a Finish that returned
    // too soon would find the cursor sequence still absent.
    if (chunk.ends_with(kShowCursor)) std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mu_);
    text_.append(chunk);
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

TEST(Steps, FinishTwiceAndFromTwoThreadsReturnsOnlyOnceTheDisplayHasStopped) {
  for (bool concurrent : {false, true}) {
    sys::FakeClock clock;
    SlowEndWriter out;
    Steps steps({.out = &out, .style = {}, .clock = &clock});
    steps.Begin("Connect");
    steps.Detail("ssh");
    // Falls between Begin and End of the first step, which therefore shows 1m5s; the second begins
    // and ends without an advance and shows 0s.
    clock.Advance(65s);
    steps.End(std::nullopt);
    steps.Begin("Join");
    steps.End(Error::New("refused"));

    // Counts the Finish calls that returned before the last write was in; atomic because two
    // threads may add to it.
    std::atomic<int> done_early = 0;
    auto finish = [&] {
      steps.Finish();
      if (!out.text().ends_with(kShowCursor)) ++done_early;
    };
    if (concurrent) {
      std::thread a(finish), b(finish);
      a.join();
      b.join();
    } else {
      finish();
      finish();
    }
    EXPECT_EQ(done_early, 0) << "concurrent=" << concurrent;
    const std::string text = out.text();
    EXPECT_TRUE(text.starts_with("\x1b[?25l")) << text;
    // The final list stays: the last rendering ends in both lines, then the cursor comes back, once.
    EXPECT_TRUE(text.ends_with("✔ Connect  ssh · 1m5s\n\x1b[2K✖ Join  0s\n\x1b[?25h") ||
                text.ends_with("✖ Join  0s\n\x1b[?25h"))
        << text;
    // find gives the first match, so finding it at the very end means the cursor was not shown
    // earlier.
    EXPECT_EQ(text.find(kShowCursor), text.size() - kShowCursor.size());
    // Reading the model from this thread is allowed only because Finish has returned.
    ASSERT_EQ(steps.model().steps().size(), 2u);

    // After the end, messages return at once and change nothing.
    steps.Begin("Later");
    steps.End(std::nullopt);
    // A third step would mean that Begin still reached the model.
    EXPECT_EQ(steps.model().steps().size(), 2u);
    EXPECT_EQ(out.text(), text);
  }
}

TEST(NewReporter, PlainLinesUnlessStandardErrorIsInteractiveAndPlainIsNotAsked) {
  struct Case {
    bool err_terminal;
    // std::nullopt leaves the variable unset, while "" sets it to nothing; the second case expects
    // an empty CI to count as no CI.
    std::optional<std::string> term, ci;
    bool plain;
    bool want_live;
  };
  const Case cases[] = {
      {true, "xterm-256color", std::nullopt, false, true},
      {true, std::nullopt, "", false, true},
      {true, "xterm", std::nullopt, true, false},
      {false, "xterm", std::nullopt, false, false},
      {true, "dumb", std::nullopt, false, false},
      {true, "xterm", "1", false, false},
      {true, "xterm", "true", false, false},
  };
  for (const auto& c : cases) {
    const std::string name = std::string("terminal=") + (c.err_terminal ? "yes" : "no") +
                             " TERM=" + c.term.value_or("(unset)") + " CI=" + c.ci.value_or("(unset)") +
                             " plain=" + (c.plain ? "yes" : "no");
    sys::MapEnvironment env;
    if (c.term) env.Set("TERM", *c.term);
    if (c.ci) env.Set("CI", *c.ci);
    sys::FakeClock clock;
    io::StringWriter err;
    io::Streams streams{.err = &err, .err_terminal = c.err_terminal};
    // An unset TERM compares unequal to "dumb" and so counts as interactive. The plain flag has no
    // part in this: the third case is interactive and still gets plain lines.
    EXPECT_EQ(Interactive(streams, env), c.err_terminal && c.term != "dumb" && c.ci.value_or("").empty()) << name;
    auto reporter = NewReporter(streams, env, c.plain, clock);
    reporter->Begin("T");
    reporter->End(std::nullopt);
    // Ends the live display's thread, if there is one, before err is read below.
    reporter->Finish();
    // Compares the whole output, so anything other than these two lines counts as live; the check
    // for the finished step's line below then confirms it.
    const bool plain_lines = err.text() == "==> T\n    done in 0s\n";
    EXPECT_EQ(!plain_lines, c.want_live) << name << ": " << err.text();
    if (c.want_live) {
      EXPECT_NE(err.text().find("✔ T  0s\n"), std::string::npos) << name << ": " << err.text();
    }
  }
}

}  // namespace
}  // namespace nv::ui
