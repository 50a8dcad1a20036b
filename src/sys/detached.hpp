// Work that may outlast the answer: a child process that finishes a job (and
// leaves its result where the next run finds it) while the caller waits only
// as long as it can afford to.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace nv::sys {

/// Runs `work` in a forked child in a session of its own, its standard streams
/// on the null device, and waits at most `wait` for the text it returns. Past
/// that the caller goes on without it and the child finishes alone; SIGALRM ends
/// it after `limit` whatever it is doing. nullopt when the wait ran out or no
/// child could start. The child runs only `work` and ends with _exit: nothing of
/// the parent's buffered output is written twice.
std::optional<std::string> RunDetached(const std::function<std::string()>& work, std::chrono::milliseconds wait,
                                       std::chrono::seconds limit);

}  // namespace nv::sys
