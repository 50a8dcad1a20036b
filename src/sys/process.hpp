// Starting other programs behind an interface: argv straight to exec, never
// through a shell, and a recording fake so callers' tests need no real programs.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "result/error.hpp"

namespace nv::sys {

enum class OutputStream { Stdout, Stderr };

struct Command {
  /// argv[0] is looked up on PATH when it holds no "/".
  std::vector<std::string> argv;
  /// "NAME=value" entries; nullopt: this process's environment.
  std::optional<std::vector<std::string>> env;
  /// Written to the child's standard input, which is then closed; nullopt: /dev/null.
  std::optional<std::string> stdin_text;
  /// The child is killed (SIGKILL) when it runs longer; nullopt: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  /// When a stop is requested the child is killed (SIGKILL) as for a time-out:
  /// work that outlives its caller's interest (a background check) ends with it.
  std::stop_token stop;
  /// When set, every line of output (without its "\n"; a last line without
  /// one too) goes here as it arrives instead of into the result's text.
  std::function<void(OutputStream, std::string_view)> on_line;
  /// The child leads its own process group, and every kill above (time-out,
  /// stop) ends the whole group: helpers it started (a launcher's real program,
  /// the git it runs) go with it instead of living on without a parent.
  bool own_group = false;
  /// Once the child itself has exited, how long its output is still read while
  /// something it left running holds the pipes open; then what came is its
  /// output, and with `own_group` the leftovers are killed. nullopt: read until
  /// the pipes close.
  std::optional<std::chrono::milliseconds> exit_grace;
};

struct ProcessResult {
  int exit_code = -1;     // -1 when a signal ended the child
  int term_signal = 0;    // the signal that ended it, else 0
  bool timed_out = false;  // killed because it overran Command::timeout
  bool stopped = false;    // killed because Command::stop was requested
  std::string out;
  std::string err;

  bool Succeeded() const { return exit_code == 0 && !timed_out && !stopped; }
};

struct DetachedOptions {
  /// Where the child's standard output and error go (its input is /dev/null).
  int output_fd = 2;
  /// How long StartDetached itself waits for an early, unsuccessful exit.
  std::chrono::milliseconds settle{300};
  /// A child that fails later than `settle` but within `watch` of its start
  /// (a launcher that tries several programs before giving up) is reported to
  /// `late_failure`, on a background thread; later exits are its own business.
  std::chrono::milliseconds watch{0};
  std::function<void(const Error&)> late_failure;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  /// Runs `cmd` to its end (or its time-out). A program that cannot be
  /// started is an error, worded as Go's os/exec words it
  /// ("exec: \"x\": executable file not found in $PATH", "fork/exec /x: permission denied").
  virtual Result<ProcessResult> Run(const Command& cmd) = 0;

  /// Starts `argv` and leaves it running. It is an error when it cannot be
  /// started or exits unsuccessfully within `settle` ("exit status 3",
  /// "signal: Killed"); a child still running then is reaped in the background,
  /// and its failure within `watch` goes to `late_failure`.
  virtual Status StartDetached(const std::vector<std::string>& argv, const DetachedOptions& options) = 0;
};

/// The real runner (fork and exec).
ProcessRunner& SystemProcessRunner();

/// Records what it was asked to run and answers from a script, in order.
class FakeProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessResult> Run(const Command& cmd) override;
  Status StartDetached(const std::vector<std::string>& argv, const DetachedOptions& options) override;

  /// Every argv given to Run or StartDetached, in order.
  std::vector<std::vector<std::string>> commands;
  /// Every Command given to Run, whole (its process group and grace among the rest), in order.
  std::vector<Command> runs;
  /// Answers for Run, taken from the front; when empty, Run fails.
  std::deque<Result<ProcessResult>> results;
  /// Answers for StartDetached, taken from the front; when empty, success.
  std::deque<Status> detached_results;
};

}  // namespace nv::sys
