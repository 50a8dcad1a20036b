// The commands the layer adds to every tree on its own: `help`, `completion`
// with one sub-command per shell, and the hidden completion request commands
// the shell scripts call back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace nv::cli {

/// "help [command]": shows the help of the command its arguments name.
std::unique_ptr<Command> NewDefaultHelpCommand(const Command& root);
/// "completion" with bash, zsh, fish and powershell, each printing its script to Out().
std::unique_ptr<Command> NewCompletionCommand(const Command& root);
/// Hidden "__complete" and "__completeNoDesc": print candidates for a partial command line.
std::vector<std::unique_ptr<Command>> NewCompleteRequestCommands();
bool IsCompleteRequestCommand(std::string_view word);

/// The candidates and the directive for a partial command line `args` (the last element
/// is the word being completed), as "__complete" prints them: one "value\tdescription"
/// line each (descriptions cut when `with_descriptions` is off), then ":<directive>".
std::string CompletionOutput(Command& root, const Args& args, bool with_descriptions);

// The shell scripts; `program` is the root command's name.
std::string BashCompletionScript(std::string_view program, bool with_descriptions);
std::string ZshCompletionScript(std::string_view program, bool with_descriptions);
std::string FishCompletionScript(std::string_view program, bool with_descriptions);
std::string PowerShellCompletionScript(std::string_view program, bool with_descriptions);

}  // namespace nv::cli
