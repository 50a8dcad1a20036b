// Facts about terminals and the one terminal mode change the program makes
// (echo off), kept here so the rest of the program never calls termios itself.
#pragma once

#include <optional>
#include <string>

#include "result/error.hpp"

namespace nv::sys {

/// Whether `fd` is open on a terminal.
bool IsTerminal(int fd);

/// The terminal's width in columns, or nullopt when `fd` is no terminal or
/// the terminal does not say.
std::optional<int> TerminalWidth(int fd);

/// Reads one line from the terminal on `fd` with echo off. The terminal's
/// settings come back afterwards, also when a fatal signal (Ctrl-C) ends the
/// process during the read: the handler restores them and re-raises the
/// signal. A trailing "\r" is dropped. Failures: "reading from the terminal: ...".
Result<std::string> ReadLineNoEcho(int fd);

}  // namespace nv::sys
