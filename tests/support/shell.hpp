// Runs a shell command line as a person at a terminal would, for tests of
// built executables and real peers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nv::testing {

/// `s` in single quotes for /bin/sh ('"'"' for each quote inside).
std::string ShellQuoteForTest(std::string_view s);

struct ShellOutcome {
  int code = -1;  // exit status; -1 when killed by a signal or not started
  std::string out;
  std::string err;
};

/// Runs `command` under /bin/sh with standard input on /dev/null; standard
/// error goes through a file in `scratch` so both streams are kept apart.
ShellOutcome RunShellLine(const std::string& command, const std::filesystem::path& scratch);

}  // namespace nv::testing
