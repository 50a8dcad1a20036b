// Who is running the program: a coding agent (known by the variables it sets
// in its commands' environment) or a person at a terminal.
#pragma once

#include <functional>
#include <string>

namespace nv::agents {

using GetenvFunc = std::function<std::string(const std::string&)>;

/// The ID of the coding agent running the program ("claude", "gemini", ...), or empty.
std::string CallingAgent(const GetenvFunc& getenv, bool stdin_terminal);

/// Standard input and output are terminals, CI is empty and no agent runs us.
bool InteractiveHuman(const GetenvFunc& getenv, bool stdin_terminal, bool stdout_terminal);

}  // namespace nv::agents
