/*
 * Drives a private tmux server through shell command lines. Start writes run.sh, whose shell
 * leaves the raw output and then the exit status as files in the session's folder; Status and Raw
 * read those files, while Screen asks tmux for the pane. The destructor's body kills the server
 * before the member dir_ removes the folder holding its socket.
 */
#include "support/terminal_test_support.hpp"

#include <thread>


namespace nv::testing {

namespace {
std::string Quote(const std::string& s) { return ShellQuoteForTest(s); }
}  // namespace

TerminalSession::~TerminalSession() { Tmux("kill-server"); }

bool TerminalSession::Start(const std::string& command, const std::vector<std::pair<std::string, std::string>>& vars,
                            TerminalSize size) {
  std::string run = "unset CI NO_COLOR TMUX\n";
  for (const auto& [name, value] : vars) run += "export " + name + "=" + Quote(value) + "\n";
  // With -e script returns the command's own exit status, so $? is that. The status is written
  // under another name and then renamed, so Status() never reads a half-written file.
  run += "script -qfec " + Quote(command) + " " + Quote(Path("raw")) + "\n" +  //
         "echo $? >" + Quote(Path("status.tmp")) + "\n" +                     //
         "mv " + Quote(Path("status.tmp")) + " " + Quote(Path("status")) + "\n" + "sleep 600\n";
  dir_.Write("run.sh", run);
  return Tmux("new-session -d -s t -x " + std::to_string(size.columns) + " -y " + std::to_string(size.rows) + " " +
              Quote("sh " + Path("run.sh")))
             .code == 0;
}

std::optional<int> TerminalSession::Status() const {
  std::string s = dir_.Read("status");
  // A missing file also reads as empty, which here means the command has not ended.
  if (s.empty()) return std::nullopt;
  return std::stoi(s);
}

std::optional<int> TerminalSession::WaitForExit(std::chrono::milliseconds limit) const {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (auto s = Status()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look catches an exit during the final sleep, and gives a zero limit one check.
  return Status();
}

std::vector<std::string> TerminalSession::Screen(const std::string& flags) const {
  std::string text = Tmux("capture-pane -p " + flags + " -t t").out;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    // A last line without a newline still counts: "a\n\nb" gives "a", "" and "b".
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string TerminalSession::ScreenText(const std::string& flags) const {
  std::string text;
  for (const auto& line : Screen(flags)) text += line + "\n";
  return text;
}

bool TerminalSession::WaitForText(const std::string& text, std::chrono::milliseconds limit) const {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ScreenText("-J").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ScreenText("-J").find(text) != std::string::npos;
}

bool TerminalSession::CursorVisible() const { return Tmux("display-message -p -t t '#{cursor_flag}'").out == "1\n"; }

// Left unquoted so that the shell splits "y Enter" into two keys.
void TerminalSession::SendKeys(const std::string& keys) const { Tmux("send-keys -t t " + keys); }

void TerminalSession::Type(const std::string& text) const { Tmux("send-keys -t t -l " + Quote(text)); }

std::string TerminalSession::Raw() const {
  std::string raw = dir_.Read("raw");
  // Without a newline, npos + 1 wraps to 0 and nothing is erased.
  if (raw.starts_with("Script started")) raw.erase(0, raw.find('\n') + 1);
  if (size_t trailer = raw.rfind("\nScript done"); trailer != std::string::npos) raw.resize(trailer);
  return raw;
}

ShellOutcome TerminalSession::Tmux(const std::string& args) const {
  // args is pasted in as shell text, so callers quote whatever must stay one word.
  return RunShellLine("tmux -u -f /dev/null -S " + Quote(Path("tmux.sock")) + " " + args, dir_.path());
}

bool HaveTerminalTools() {
  TempDir scratch;
  return RunShellLine("command -v tmux && command -v script", scratch.path()).code == 0;
}

}  // namespace nv::testing
