// Running an agent's command and turning its failure into the one line of its
// output that says what went wrong, so results show the agent's own words
// rather than an exit status.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "agents/context.hpp"
#include "agents/env.hpp"
#include "result/error.hpp"
#include "sys/process.hpp"

namespace nv::agents {

/// Runs `name` with `args`, killed when `ctx` ends. On failure the error is the
/// most telling line of standard error, else of standard output, else
/// "<name> <args>: <exit status>"; after the context ended, "<name> <args>: <context error>".
Result<std::string> RunCommand(const Context& ctx, const std::string& name, const std::vector<std::string>& args,
                               sys::ProcessRunner& runner = sys::SystemProcessRunner());

/// RunCommand starting the program at `program` (a look-up done by the caller)
/// while errors name it `name`.
Result<std::string> RunProgram(const Context& ctx, const std::string& name, const std::string& program,
                               const std::vector<std::string>& args,
                               sys::ProcessRunner& runner = sys::SystemProcessRunner());

/// The line of `output` that names the error: the first holding the word
/// "error" or "failed", else the last non-empty one, without leading
/// punctuation. Empty when there is none.
std::string errorLine(std::string_view output);

/// `env.Run` under a child context ending after `timeout`.
Result<std::string> run(const Context& ctx, const Env& env, std::chrono::milliseconds timeout, const std::string& name,
                        const std::vector<std::string>& args);

}  // namespace nv::agents
