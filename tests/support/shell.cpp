/*
 * Runs shell lines through popen, reading output from the pipe and errors from a file.
 */
#include "support/shell.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/temp_dir.hpp"

namespace nv::testing {

ShellOutcome RunShellLine(const std::string& command, const std::filesystem::path& scratch) {
  std::filesystem::path err_path = scratch / "shell.stderr";
  ShellOutcome o;
  FILE* p = popen(("exec </dev/null; " + command + " 2>" + err_path.string()).c_str(), "r");
  if (p == nullptr) return o;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
  // The pipe is read to its end first, so a command with much output cannot block on a full pipe
  // while pclose waits.
  int status = pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = ReadFile(err_path);
  return o;
}

std::string ShellQuoteForTest(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // For example, a'b becomes 'a'"'"'b'.
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace nv::testing
