// The live display on a real pseudo-terminal: tests/ui/steps_pty_driver_main.cpp
// runs steps through ui::NewReporter inside tmux (a terminal 100 columns wide),
// under script(1), which keeps the raw bytes the driver wrote. tmux shows the
// screen a person would see at the end, and whether the cursor is visible.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/terminal_test_support.hpp"
#include "support/build_paths.hpp"

namespace nv::ui {
namespace {

using namespace std::chrono_literals;


bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

const std::string kDriver = nv::testing::kStepsPtyDriver;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                 const std::string& screen) {
  ASSERT_EQ(lines.size(), patterns.size()) << screen;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << "line " << i << ": " << lines[i];
}

TEST(StepsPty, TheLiveDisplayLeavesOneLinePerStepAndTheCursorShown) {
  ASSERT_TRUE(testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  testing::TerminalSession s;
  ASSERT_TRUE(s.Start(kDriver + " steps", {}, {.columns = 100, .rows = 30}));
  ASSERT_TRUE(s.WaitForExit(20s).has_value()) << s.ScreenText();
  EXPECT_EQ(s.Status(), 0);

  // The redraw left no trace: one line per step; the long one's title is cut so
  // that its mark and time still fit in 99 columns.
  ExpectLines(s.Screen(),
              {"✔ Connecting to host  ssh 10\\.0\\.0\\.5 · [0-9]+s", "✔ Installing packages  apt-get install · [1-9]s",
               "✖ Joining cluster  kubeadm join · [0-9]+s", "✔ Pulling image a{77,79}  [0-9]+s", "result"},
              s.ScreenText());
  const std::string coloured = s.ScreenText("-e");
  // tmux writes the cells' attributes its own way, with more escapes between (e) than we sent.
  const std::string e = "(\x1b\\[[0-9;]*m)*";
  for (const std::string& painted :
       {"\x1b\\[32m" + e + "✔" + e + " Connecting", "\x1b\\[31m" + e + "✖" + e + " Joining",
        "\x1b\\[2m" + e + "ssh 10\\.0\\.0\\.5 · "})
    EXPECT_TRUE(std::regex_search(coloured, std::regex(painted))) << painted << " in " << coloured;

  EXPECT_TRUE(s.CursorVisible());
  const std::string raw = s.Raw();
  EXPECT_TRUE(raw.starts_with("\x1b[?25l")) << raw;
  EXPECT_TRUE(raw.ends_with("\x1b[?25hresult\r\n")) << raw;
  EXPECT_EQ(Count(raw, "\x1b[?25h"), 1u);
}

TEST(StepsPty, CtrlCWhileAStepRunsShowsTheCursorAndEndsTheProgram) {
  ASSERT_TRUE(testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  testing::TerminalSession s;
  ASSERT_TRUE(s.Start(kDriver + " hang", {}, {.columns = 100, .rows = 30}));
  ASSERT_TRUE(WaitUntil([&] {
    return s.ScreenText().find("Waiting for the node  kubelet starting · ") != std::string::npos;
  })) << s.ScreenText();
  EXPECT_FALSE(s.CursorVisible());
  s.SendKeys("C-c");
  ASSERT_TRUE(s.WaitForExit(20s).has_value()) << s.ScreenText();
  EXPECT_EQ(s.Status(), 128 + SIGINT);
  EXPECT_TRUE(s.Raw().ends_with("\x1b[?25h\r\n")) << s.Raw();
  EXPECT_TRUE(s.CursorVisible());
}

// A warning while a step runs goes above the display, whole, however many rows
// it wraps to; the display goes on below it without a stale line.
TEST(StepsPty, WarningsDuringTheDisplayLandAboveItWhole) {
  ASSERT_TRUE(testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  testing::TerminalSession s;
  ASSERT_TRUE(s.Start(kDriver + " warn", {}, {.columns = 100, .rows = 30}));
  ASSERT_TRUE(s.WaitForExit(20s).has_value()) << s.ScreenText();
  EXPECT_EQ(s.Status(), 0);
  const std::string screen = s.ScreenText("-J");
  ExpectLines(s.Screen("-J"),
              {"WARN w{150} end", "WARN second", "✔ Configuring the node  apt-get install · [0-9]+s",
               "✔ Waiting for the node  [0-9]+s", "result"},
              screen);
  EXPECT_EQ(Count(screen, "Configuring the node"), 1u) << screen;
  EXPECT_TRUE(s.CursorVisible());
}

TEST(StepsPty, PlainLinesOnATerminalUnderCIOrTermDumb) {
  ASSERT_TRUE(testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  for (const char* setting : {"CI=1", "TERM=dumb"}) {
    testing::TerminalSession s;
    ASSERT_TRUE(s.Start("env " + std::string(setting) + " " + kDriver + " steps", {}, {.columns = 100, .rows = 30}));
    ASSERT_TRUE(s.WaitForExit(20s).has_value()) << s.ScreenText();
    EXPECT_EQ(s.Status(), 0) << setting;
    ExpectLines(s.Screen("-J"),
                {"==> Connecting to host", "    ssh 10\\.0\\.0\\.5", "    done in [0-9]+s", "==> Installing packages",
                 "    apt-get install", "    done in [1-9]s", "==> Joining cluster", "    kubeadm join",
                 "    failed after [0-9]+s", "==> Pulling image a{140}", "    done in [0-9]+s", "result"},
                s.ScreenText("-J"));
    EXPECT_EQ(s.Raw().find('\x1b'), std::string::npos) << setting << ": " << s.Raw();
  }
}

}  // namespace
}  // namespace nv::ui
