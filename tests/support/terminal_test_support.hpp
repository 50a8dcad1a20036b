// A terminal for tests of what a person sees: a tmux server of the test's own
// (its socket in a temporary folder, no configuration read) with one session
// that runs a command under script(1), which keeps the raw bytes written to the
// terminal. The session's shell waits after the command so the final screen
// can still be read.
//
//   nv::testing::TerminalSession term;
//   ASSERT_TRUE(term.Start(ShellQuoteForTest(binary) + " agents setup"));
//   ASSERT_TRUE(term.WaitForText("[Y/n]", 20s));
//   term.SendKeys("n Enter");
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace nv::testing {

struct TerminalSize {
  int columns = 120;
  int rows = 40;
};

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Runs the shell command line `command` (quote its words) with the variables
  /// `vars` exported, CI, NO_COLOR and TMUX unset. The variables go into a script
  /// of the session's folder, so no value shows in a process list.
  bool Start(const std::string& command, const std::vector<std::pair<std::string, std::string>>& vars = {},
             TerminalSize size = {});
  /// The session's folder (the script, the raw output, the exit status).
  const std::filesystem::path& dir() const { return dir_.path(); }

  /// The command's exit status once it has ended (128+n for signal n).
  std::optional<int> Status() const;
  /// Waits at most `limit` for the command to end; its exit status, or nullopt.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit) const;

  /// The screen's lines, trailing empty lines dropped; `flags` are capture-pane's
  /// (-e: colours and styles as escapes, -J: wrapped lines joined).
  std::vector<std::string> Screen(const std::string& flags = "") const;
  std::string ScreenText(const std::string& flags = "") const;
  /// Waits at most `limit` for `text` to be on the screen (wrapped lines joined).
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit) const;
  bool CursorVisible() const;
  /// Keys in tmux's send-keys syntax ("y Enter", "C-c").
  void SendKeys(const std::string& keys) const;
  /// `text` typed as it is (send-keys -l), as a paste arrives.
  void Type(const std::string& text) const;
  /// What the command wrote to the terminal, without script's header and trailer lines.
  std::string Raw() const;

 private:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  ShellOutcome Tmux(const std::string& args) const;

  TempDir dir_;
};

/// Whether tmux and script(1) are installed.
bool HaveTerminalTools();

}  // namespace nv::testing
