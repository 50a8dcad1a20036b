// A provisioning phase and the optional abilities the manager looks for:
// receiving the shared context before running, being skipped, and undoing its
// work after a later failure. The two phases of this program are built on
// GenericPhase, which adds the operations they share.
#pragma once

#include <string>
#include <string_view>

#include "provision/config.hpp"
#include "provision/configurer/configurer.hpp"
#include "provision/provision.hpp"
#include "remote/connection.hpp"
#include "result/error.hpp"

namespace nv::provision {

/// What all phases of one run share. `configurer` is set once the machine's
/// system is known, before any phase is prepared.
struct Context {
  const Config* cfg = nullptr;
  remote::Connection* host = nullptr;
  configurer::Configurer* configurer = nullptr;
  const Options* options = nullptr;

  /// To the log of Options, when there is one.
  void Log(remote::LogLevel level, std::string_view text) const;
  /// The texts that must never reach a log: the bootstrap token and the Tailscale key.
  std::vector<std::string> Secrets() const;
};

class Phase {
 public:
  virtual ~Phase() = default;
  virtual std::string Title() const = 0;
  virtual Status Run() = 0;
};

class WithConfig {
 public:
  virtual ~WithConfig() = default;
  virtual Status Prepare(Context& ctx) = 0;
};

class Conditional {
 public:
  virtual ~Conditional() = default;
  virtual bool ShouldRun() const = 0;
};

class WithCleanup {
 public:
  virtual ~WithCleanup() = default;
  virtual void CleanUp() = 0;
};

/// A remote command's combined output and outcome.
struct CommandOutcome {
  std::string output;
  Status status;
};

class GenericPhase : public Phase, public WithConfig {
 public:
  Status Prepare(Context& ctx) override {
    config_ = &ctx;
    return {};
  }

 protected:
  /// Creates `dir` with parents and sets `mode` when it is missing; an
  /// existing directory keeps its permissions.
  Status ensureDir(std::string_view dir, std::string_view mode);
  /// Runs `command` as root with its error stream joined to its output,
  /// streaming the lines to the connection's log with the secrets redacted.
  CommandOutcome run(std::string_view command);

  Context* config_ = nullptr;
};

}  // namespace nv::provision
