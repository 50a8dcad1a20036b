// The built program on a real pseudo-terminal (tmux): re-adding a profile
// asks before replacing it, and the answer decides.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/build_paths.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_test_support.hpp"

namespace nv::auth {
namespace {

using namespace std::chrono_literals;
using nv::testing::ReadFile;
using nv::testing::ShellQuoteForTest;

// Stored as "dev" while the command below says "Dev", so the question also depends on the name
// being normalized. The two organizations differ, which lets the file show which answer was
// followed.
constexpr std::string_view kExisting = R"({"profiles": {"dev": {"type": "user", "organization_id": "org-old"}}})";

TEST(AddProfileTerminal, ReplacingAProfileIsAskedAndTheAnswerDecides) {
  ASSERT_TRUE(nv::testing::HaveTerminalTools()) << "tmux and script(1) are needed (scripts/setup.sh installs them)";
  struct Case {
    std::string keys;
    int code;
    std::string organization;  // in the file afterwards
  };
  for (const Case& c : {Case{"n Enter", 1, "org-old"}, Case{"y Enter", 0, "org-new"}}) {
    SCOPED_TRACE(c.keys);
    nv::testing::TempDir home;
    const auto file = home.Write("config/norvane/credentials.json", kExisting);
    nv::testing::TerminalSession term;
    // HOME and the XDG directories point into the temporary directory, so the program finds the
    // file written above and leaves the user's own configuration alone.
    ASSERT_TRUE(term.Start(ShellQuoteForTest(nv::testing::kBinary) + " auth add-profile user Dev org-new",
                           {{"HOME", (home.path() / "home").string()},
                            {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                            {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                            {"NORVANE_AGENTS_RAW_URL", "http://127.0.0.1:1"}}));
    // The keys are sent only once the question is on the screen, so they answer it and cannot
    // arrive before the program reads them.
    ASSERT_TRUE(term.WaitForText("Profile \"dev\" already exists. Replace it? [y/N]", 20s)) << term.ScreenText("-J");
    EXPECT_EQ(ReadFile(file), kExisting);  // nothing written while the question waits
    term.SendKeys(c.keys);
    // The exit code and the final file are settled only after the program has ended.
    ASSERT_TRUE(term.WaitForExit(20s).has_value()) << term.ScreenText("-J");
    EXPECT_EQ(term.Status(), c.code) << term.ScreenText("-J");
    // The quotes make this match a whole JSON string, not part of a longer one.
    EXPECT_NE(ReadFile(file).find("\"" + c.organization + "\""), std::string::npos) << ReadFile(file);
  }
}

}  // namespace
}  // namespace nv::auth
