// The replaced `help` command (commands and the four topics) and the root
// help wrapper that puts the introduction page above the command list.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "config/store.hpp"
#include "io/writer.hpp"

namespace nv::app {

/// Replaces the root's help command and wraps its help function.
void InstallHelpCommand(cli::Command& root, const config::Store& config, bool color);

/// The Markdown table of the root's global options, sorted by name.
std::string GlobalOptionTable(const cli::Command& root);

/// Writes a page after token substitution ("$flags" too when given), highlighted when colour is on, and a line break.
void ShowPage(std::string_view page, const config::Store& config, bool color, io::Writer& out,
              const cli::Command* flags_of = nullptr);

}  // namespace nv::app
