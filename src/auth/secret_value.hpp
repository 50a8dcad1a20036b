// Where add-profile gets a secret from: standard input on request, the
// command line (with a warning), or a prompt without echo at a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "result/error.hpp"
#include "io/reader.hpp"
#include "io/writer.hpp"

namespace nv::auth {

/// The sources a secret can come from besides the command line, and what one
/// run has already taken from them.
struct SecretSources {
  io::Reader* in = nullptr;
  io::Writer* err = nullptr;  // warnings and the prompt
  bool stdin_is_terminal = false;
  /// One line typed at the terminal, not echoed. Abstract so tests can fake the terminal.
  std::function<Result<std::string>()> read_password;
  /// Standard input can be read to its end once per run.
  bool stdin_used = false;
};

/// The secret for `key` (such as "token-secret"): standard input when its
/// "-stdin" flag `flag_name` is set, else the positional argument at `index`,
/// else a prompt at a terminal; otherwise a usage error. Failures are
/// CLIErrors with the operation "add-profile".
Result<std::string> resolveSecretValue(SecretSources& src, std::string_view key, std::string_view flag_name,
                                       bool flag_set, const cli::Args& args, size_t index);

/// Reads one line from the terminal on `fd` with echo off (restored afterwards,
/// also when the read is interrupted by a signal). A trailing "\r" is dropped.
Result<std::string> ReadPasswordNoEcho(int fd);

}  // namespace nv::auth
