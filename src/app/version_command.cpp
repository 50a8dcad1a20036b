#include "app/version_command.hpp"

#include <string>

namespace nv::app {

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto cmd = std::make_unique<cli::Command>("version", "Print the version",
                                            [](cli::Command& self, const cli::Args&) -> Status {
                                              const cli::Command& root = *self.Root();
                                              self.Out().Write(root.name() + " version " + root.version + "\n");
                                              return {};
                                            });
  cmd->args = cli::NoArgs();
  // As --version: no setting is read or checked, so a broken one cannot hide
  // which version is there (the nearest pre-run is the only one run).
  cmd->persistent_pre_run = [](cli::Command&, const cli::Args&) -> Status { return {}; };
  return cmd;
}

}  // namespace nv::app
