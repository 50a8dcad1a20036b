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

#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace nv::ui {
namespace {

using namespace std::chrono_literals;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A tmux server of the test's own (its socket in a temporary folder, no
// configuration read) with one session running `command` under script(1); the
// session's shell waits after it so the screen can still be read.
class PtySession {
 public:
  explicit PtySession(const std::string& command) {
    const std::string run =
        "unset CI NO_COLOR TMUX\n"
        "script -qfec " +
        Quote(command) + " " + Quote(Path("raw")) +
        "\n"
        "echo $? >" +
        Quote(Path("status.tmp")) +
        "\n"
        "mv " +
        Quote(Path("status.tmp")) + " " + Quote(Path("status")) +
        "\n"
        "sleep 600\n";
    dir_.Write("run.sh", run);
    started_ = Tmux("new-session -d -s t -x 100 -y 30 " + Quote("sh " + Path("run.sh"))).code == 0;
  }
  ~PtySession() { Tmux("kill-server"); }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return started_; }
  /// The screen's lines, trailing empty lines dropped; `flags` are capture-pane's
  /// (-e: colours and styles as escapes, -J: wrapped lines joined).
  std::vector<std::string> Screen(const std::string& flags = "") {
    std::string text = Tmux("capture-pane -p " + flags + " -t t").out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  std::string ScreenText(const std::string& flags = "") {
    std::string text;
    for (const auto& line : Screen(flags)) text += line + "\n";
    return text;
  }
  bool CursorVisible() { return Tmux("display-message -p -t t '#{cursor_flag}'").out == "1\n"; }
  void SendKeys(const std::string& keys) { Tmux("send-keys -t t " + keys); }
  /// The driver's exit status as script(1) reports it, once it has ended (128+n for signal n).
  std::optional<int> Status() const {
    std::string s = dir_.Read("status");
    if (s.empty()) return std::nullopt;
    return std::stoi(s);
  }
  /// What the driver wrote to the terminal, without script's header and trailer lines.
  std::string Raw() const {
    std::string raw = dir_.Read("raw");
    if (raw.starts_with("Script started")) raw.erase(0, raw.find('\n') + 1);
    if (size_t trailer = raw.rfind("\nScript done"); trailer != std::string::npos) raw.resize(trailer);
    return raw;
  }

 private:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  testing::ShellOutcome Tmux(const std::string& args) const {
    return testing::RunShellLine("tmux -u -f /dev/null -S " + Quote(Path("tmux.sock")) + " " + args, dir_.path());
  }

  testing::TempDir dir_;
  bool started_ = false;
};

const std::string kDriver = NV_STEPS_PTY_DRIVER;

bool HaveTmux() {
  testing::TempDir scratch;
  return testing::RunShellLine("command -v tmux && command -v script", scratch.path()).code == 0;
}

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
  ASSERT_TRUE(HaveTmux()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  PtySession s(kDriver + " steps");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(WaitUntil([&] { return s.Status().has_value(); })) << s.ScreenText();
  EXPECT_EQ(s.Status(), 0);

  // The redraw left no trace: one line per step, the long one cut to 99 columns.
  ExpectLines(s.Screen(),
              {"✔ Connecting to host  ssh 10\\.0\\.0\\.5 · [0-9]+s", "✔ Installing packages  apt-get install · [1-9]s",
               "✖ Joining cluster  kubeadm join · [0-9]+s", "✔ Pulling image a{83}", "result"},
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
  ASSERT_TRUE(HaveTmux()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  PtySession s(kDriver + " hang");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(WaitUntil([&] {
    return s.ScreenText().find("Waiting for the node  kubelet starting · ") != std::string::npos;
  })) << s.ScreenText();
  EXPECT_FALSE(s.CursorVisible());
  s.SendKeys("C-c");
  ASSERT_TRUE(WaitUntil([&] { return s.Status().has_value(); })) << s.ScreenText();
  EXPECT_EQ(s.Status(), 128 + SIGINT);
  EXPECT_TRUE(s.Raw().ends_with("\x1b[?25h\r\n")) << s.Raw();
  EXPECT_TRUE(s.CursorVisible());
}

TEST(StepsPty, PlainLinesOnATerminalUnderCIOrTermDumb) {
  ASSERT_TRUE(HaveTmux()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  for (const char* setting : {"CI=1", "TERM=dumb"}) {
    PtySession s("env " + std::string(setting) + " " + kDriver + " steps");
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(WaitUntil([&] { return s.Status().has_value(); })) << s.ScreenText();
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
