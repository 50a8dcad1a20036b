// Completion as people meet it: bash (with the bash-completion package), zsh
// and fish in a real terminal, the program's script loaded the way its help
// says, Tab pressed against the demo service, the screen read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/build_paths.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::testing::ShellQuoteForTest;

enum class Shell { Bash, Zsh, Fish };

struct Tab {
  std::string typed;
  std::vector<std::string> shown;        // every shell shows these
  std::vector<std::string> described{};  // zsh and fish show descriptions too
};

// The demo's lists as each shell offers them: values, and names or types beside them.
const std::vector<Tab> kTabs = {
    {"norvane -o ", {"auto", "json", "table", "yaml"}},
    {"norvane --profile ", {"default", "work"}, {"token", "user"}},
    {"norvane agents setup --client c", {"claude", "codex", "copilot", "cursor"}, {"GitHub Copilot CLI"}},
    {"norvane users update 3f1c2b7e-5d4a-4e8f-9b0c-1a2d3e4f5a6b --status ", {"active", "inactive"}},
    {"norvane feedback --sentiment ", {"negative", "neutral", "positive"}},
    {"norvane clusters describe ",
     {"b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c", "0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f",
      "8f14e45f-ceea-467f-a0e6-1d2b3c4d5e6f"},
     {"production", "staging", "development"}},
    // Two levels: the repositories of the region given, then the tags of that repository.
    {"norvane repositories tags list eu ", {"robot-controller", "vision-api", "my-app"}, {"eu.nvrg.norvane.cloud"}},
    {"norvane repositories tags describe eu robot-controller ",
     {"v1.4.0", "v1.4.1", "latest"},
     {"2026-11-14T09:03:00Z"}},
    {"norvane help a", {"agents", "auth", "automation"}, {"Output formats"}},
    // One candidate is completed in place: an effect after the taint's colon, a file name with a space.
    {"norvane clusters add-self-managed-node x --taint gpu=yes:Pre", {"--taint gpu=yes:PreferNoSchedule"}},
    {"norvane clusters create -f my", {"-f my\\ file.yaml"}},
};

class ShellCompletion : public ::testing::Test {
 protected:
  ShellCompletion() {
    nv::standin::AddDemoApi(server_);
    const fs::path h = home_.path();
    fs::create_directories(h / "bin");
    fs::create_symlink(nv::testing::kBinary, h / "bin" / "norvane");
    home_.Write("work/my file.yaml", "");
    const std::string org(nv::standin::kDemoOrganizationId);
    home_.Write("config/norvane/credentials.json",
                R"({"profiles":{"default":{"type":"token","organization_id":")" + org +
                    R"(","token_id":"demo","token_secret":"demo"},"work":{"type":"user","organization_id":")" + org +
                    R"("}}})");
    home_.Write("bashrc",
                "PS1='bash$ '\n. /usr/share/bash-completion/bash_completion\n. <(norvane completion bash)\n"
                "bind 'set show-all-if-ambiguous on'\nbind 'set bell-style none'\n");
    home_.Write("zdot/.zshrc",
                "PS1='zsh%% '\nautoload -U compinit; compinit -u -D\nsource <(norvane completion zsh)\n");
    home_.Write("init.fish",
                "set -g fish_greeting\nfunction fish_prompt; echo 'fish> '; end\nnorvane completion fish | source\n");
    const std::string base = server_.base_url();
    vars_ = {{"HOME", h.string()},
             {"XDG_CONFIG_HOME", (h / "config").string()},
             {"XDG_CACHE_HOME", (h / "cache").string()},
             {"XDG_DATA_HOME", (h / "data").string()},
             {"ZDOTDIR", (h / "zdot").string()},
             {"PATH", (h / "bin").string() + ":/usr/bin:/bin"},
             {"NORVANE_SERVER", base + "/v1"},
             {"NORVANE_AUTH_SERVER", base},
             {"NORVANE_OBSERVABILITY_SERVER", base}};
  }

  // Any command logs the default profile in; completion only uses what that left.
  void LogIn() {
    std::string line;
    for (const auto& [name, value] : vars_) line += name + "=" + ShellQuoteForTest(value) + " ";
    auto r = nv::testing::RunShellLine(line + "norvane organization describe -q name", home_.path());
    ASSERT_EQ(r.code, 0) << r.err;
  }

  void StartShell(Shell shell) {
    const std::string h = home_.path().string();
    std::string command = "cd " + ShellQuoteForTest(h + "/work") + " && ";
    std::string prompt;
    switch (shell) {
      case Shell::Bash:
        command += "exec bash --noprofile --rcfile " + ShellQuoteForTest(h + "/bashrc") + " -i";
        prompt = "bash$";
        break;
      case Shell::Zsh:
        command += "exec zsh -i";
        prompt = "zsh%";
        break;
      case Shell::Fish:
        command += "exec fish --no-config -i -C " + ShellQuoteForTest("source " + ShellQuoteForTest(h + "/init.fish"));
        prompt = "fish>";
        break;
    }
    prompt_ = prompt;
    ASSERT_TRUE(term_.Start(command, vars_, {.columns = 160, .rows = 30}));
    ASSERT_TRUE(term_.WaitForText(prompt, 20s)) << term_.ScreenText();
  }

  // Ctrl-C drops the line, Ctrl-L clears the screen: the next Tab's screen shows only its own answer.
  // A Ctrl-C that reaches a shell still busy with the last Tab (a loaded machine) can leave the
  // line as it was, so the keys go again until the prompt stands alone.
  void ClearLine() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      term_.SendKeys("C-c");
      term_.SendKeys("C-l");
      for (int i = 0; i < 200; ++i) {
        std::vector<std::string> screen = term_.Screen();
        if (screen.size() == 1 && screen[0].substr(0, screen[0].find_last_not_of(' ') + 1) == prompt_) return;
        std::this_thread::sleep_for(20ms);
      }
    }
    FAIL() << "the line was not cleared\n" << term_.ScreenText();
  }

  void PressTab(const std::string& typed) {
    term_.Type(typed);
    term_.SendKeys("Tab");
  }

  void ExpectTabs(Shell shell) {
    for (const Tab& tab : kTabs) {
      SCOPED_TRACE(tab.typed);
      PressTab(tab.typed);
      std::vector<std::string> want = tab.shown;
      if (shell != Shell::Bash) want.insert(want.end(), tab.described.begin(), tab.described.end());
      for (const std::string& text : want)
        EXPECT_TRUE(term_.WaitForText(text, 20s)) << text << "\n" << term_.ScreenText();
      ASSERT_NO_FATAL_FAILURE(ClearLine());
    }
  }

  long Requests(std::string_view path) const {
    auto all = server_.requests();
    return std::ranges::count_if(all, [&](const nv::standin::Recorded& r) { return r.path == path; });
  }

  std::atomic<int> tickets_answered_{0};
  nv::standin::Server server_{nv::standin::ServerOptions{.log = [this](const nv::standin::Recorded& r, int) {
    if (r.path == "/v1/tickets") ++tickets_answered_;
  }}};
  nv::testing::TempDir home_;
  std::vector<std::pair<std::string, std::string>> vars_;
  nv::testing::TerminalSession term_;
  std::string prompt_;  // the shell's prompt alone, as a cleared line shows it
};

TEST_F(ShellCompletion, BashWithBashCompletion) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools());
  ASSERT_TRUE(fs::exists("/usr/share/bash-completion/bash_completion")) << "scripts/setup.sh installs bash-completion";
  LogIn();
  StartShell(Shell::Bash);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTabs(Shell::Bash);
}

TEST_F(ShellCompletion, Zsh) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools());
  LogIn();
  StartShell(Shell::Zsh);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTabs(Shell::Zsh);
}

TEST_F(ShellCompletion, Fish) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools());
  LogIn();
  StartShell(Shell::Fish);
  ASSERT_FALSE(HasFatalFailure());
  ExpectTabs(Shell::Fish);
}

// A service that answers after 5 s: the Tab gives up on it within the budget and
// leaves the shell its file names (the one file here is completed in place),
// before the service has answered. The list still arrives in the cache, and the
// next Tab is served from there without a request.
TEST_F(ShellCompletion, ASlowServiceKeepsTheBudgetAndTheNextTabComesFromTheCache) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools());
  LogIn();
  StartShell(Shell::Bash);
  ASSERT_FALSE(HasFatalFailure());
  server_.SetDelay(5s);
  PressTab("norvane tickets describe-ticket ");
  EXPECT_TRUE(term_.WaitForText("tickets describe-ticket my\\ file.yaml", 20s)) << term_.ScreenText();
  EXPECT_EQ(tickets_answered_, 0) << "the Tab waited for the service";
  EXPECT_EQ(Requests("/v1/tickets"), 1);
  ASSERT_NO_FATAL_FAILURE(ClearLine());
  for (int i = 0; i < 300 && tickets_answered_ == 0; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(tickets_answered_, 1);
  // The answer reaches the cache a moment after the server has sent it (the
  // temporary it is written to first starts with a dot).
  auto kept = [cache = home_.path() / "cache" / "norvane" / "completion"] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec))
      if (!e.path().filename().string().starts_with(".")) return true;
    return false;
  };
  for (int i = 0; i < 100 && !kept(); ++i) std::this_thread::sleep_for(50ms);

  PressTab("norvane tickets describe-ticket ");
  EXPECT_TRUE(term_.WaitForText("tickets describe-ticket TCK-1042", 20s)) << term_.ScreenText();
  EXPECT_EQ(Requests("/v1/tickets"), 1) << "the second Tab came from the cache";
}

}  // namespace
