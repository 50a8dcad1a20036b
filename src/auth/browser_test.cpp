/*
 * Checks how the browser command line is built and what happens when it is really started. The
 * first test compares argument vectors only. The others launch small shell scripts from a
 * temporary directory through the fixture's Open, which sends their output to a file that the test
 * can read back.
 */
#include "auth/browser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace nv::auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The URL contains a space and an ampersand, so the expected vectors also show that BROWSER is
// split before the URL is put in: the URL stays a single argument throughout.
TEST(BrowserCommandTest, BrowserVariableOrXdgOpen) {
  const std::string url = "http://h/?a=1&b=2 3";
  struct Case {
    std::string name;
    std::optional<std::string> browser;
    std::vector<std::string> want;
  } cases[] = {
      {"unset", std::nullopt, {"xdg-open", url}},
      {"empty", "", {"xdg-open", url}},
      {"only spaces", "   ", {"xdg-open", url}},
      {"plain command", "firefox", {"firefox", url}},
      {"arguments split at spaces", "firefox  --new-window", {"firefox", "--new-window", url}},
      {"%s takes the URL in place", "open %s --wait", {"open", url, "--wait"}},
      {"%s inside an argument", "chromium --app=%s", {"chromium", "--app=" + url}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MapEnvironment env;
    // A case without a value leaves the variable unset, which is kept apart from the case that
    // sets it to an empty string.
    if (c.browser) env.Set("BROWSER", *c.browser);
    EXPECT_EQ(BrowserCommand(env, url), c.want);
  }
}

class OpenBrowserTest : public ::testing::Test {
 protected:
  /// A BROWSER script with `body`; its output goes to a file instead of our stderr.
  std::string Script(const std::string& name, const std::string& body) {
    fs::path path = dir_.path() / name;
    // The temporary stream is closed at the end of this statement. The script is then complete and
    // no longer open for writing when it is executed, which Linux would otherwise refuse.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  Status Open(const std::string& browser, const std::string& url) {
    env_.Set("BROWSER", browser);
    int fd = open((dir_.path() / "output").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    Status st = OpenBrowser(env_, url, {.output_fd = fd, .settle = 300ms});
    // Only the test's own descriptor is closed; a script still running keeps writing to the file
    // through its copy.
    close(fd);
    return st;
  }
  std::string Output() const { return dir_.Read("output"); }

  nv::testing::TempDir dir_;
  sys::MapEnvironment env_;
};

// The URL is full of shell syntax: if a shell evaluated it, `touch` would create the marker file.
// The script records its argument count and first argument, so a URL that was split or altered
// would show up as well.
TEST_F(OpenBrowserTest, UrlReachesTheBrowserUntouchedByAnyShell) {
  fs::path marker = dir_.path() / "pwned";
  std::string url = "http://localhost:1/?q=$(touch " + marker.string() + ")&x=`id`;|*";
  std::string script = Script("browser", "printf '%s\\n' \"$#\" \"$1\" > '" + (dir_.path() / "args").string() +
                                             "'\necho to-stdout\necho to-stderr >&2\n");
  ASSERT_TRUE(Open(script, url).has_value());
  // Open can return while the script is still running. The stderr line is the last thing it
  // writes, so once that appears the args file is complete too. After 10 s the loop gives up and
  // the expectations below fail.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       Output().find("to-stderr") == std::string::npos && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(dir_.Read("args"), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(marker));
  // Both of its streams go where we said (our stderr in the program), none to our stdout.
  EXPECT_EQ(Output(), "to-stdout\nto-stderr\n");
}

// Covers two kinds of failure: commands that cannot be executed at all, and a script that starts
// properly but exits with status 3 within the 300 ms settle time.
TEST_F(OpenBrowserTest, FailuresToStart) {
  struct Case {
    std::string name, browser, want;
  } cases[] = {
      {"missing path", "/nonexistent", "fork/exec /nonexistent: no such file or directory"},
      {"missing on PATH", "no-such-browser-anywhere", "exec: \"no-such-browser-anywhere\": executable file not found in $PATH"},
      {"launcher that fails at once", Script("fails", "exit 3\n"), "exit status 3"},
      {"not executable", dir_.Write("plain", "x").string(), "fork/exec " + (dir_.path() / "plain").string() + ": permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = Open(c.browser, "http://localhost/");
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), c.want);
  }
}

// The script sleeps well past the 300 ms settle time, so it is still running when Open stops
// watching, and that counts as success.
TEST_F(OpenBrowserTest, LongRunningBrowserIsNotWaitedFor) {
  std::string script = Script("slow", "sleep 3\n");
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(Open(script, "http://localhost/").has_value());
  // A hang guard: waiting for the browser would take the script's 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace nv::auth
