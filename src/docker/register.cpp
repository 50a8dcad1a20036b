#include "docker/register.hpp"

#include <memory>

#include "errors/report.hpp"

namespace nv::docker {

namespace {

// Both commands speak to another program and print their own fixed messages;
// the frame only ends the run with their exit code.
Status ExitWith(int code) {
  if (code == 0) return {};
  return Fail(AlreadyReported(code));
}

std::unique_ptr<cli::Command> ConfigureDockerCommand(std::shared_ptr<const Deps> deps) {
  auto cmd = std::make_unique<cli::Command>(
      "configure-docker [registries...]", "Configure Docker to use Norvane credential helper",
      [deps](cli::Command& self, const cli::Args& args) -> Status {
        self.silence_usage = true;
        return ExitWith(configureDocker(*deps, args));
      });
  cmd->long_desc =
      "Configures Docker to use the Norvane CLI as a credential helper.\n"
      "\n"
      "This command:\n"
      "1. Creates the docker-credential-norvane helper, a link to this program\n"
      "2. Updates ~/.docker/config.json to use the credential helper\n"
      "\n"
      "By default, all registry regions of the current profile's organization are configured.\n"
      "\n"
      "Examples:\n"
      "  # Configure all registry regions of your organization\n"
      "  norvane auth configure-docker\n"
      "\n"
      "  # Configure a specific registry\n"
      "  norvane auth configure-docker my-org.eu.nvrg.norvane.cloud";
  cmd->args = cli::ArbitraryArgs();
  return cmd;
}

std::unique_ptr<cli::Command> CredentialHelperCommand(std::shared_ptr<const Deps> deps) {
  auto group = std::make_unique<cli::Command>("docker-credential-helper",
                                              "Docker credential helper for Norvane Container Registry (NVRG)");
  group->hidden = true;
  group->AddCommand(std::make_unique<cli::Command>(
      "get", "Get credentials for a registry", [deps](cli::Command& self, const cli::Args&) -> Status {
        self.silence_usage = true;
        return ExitWith(handleCredentialGet(*deps));
      }));
  group->AddCommand(std::make_unique<cli::Command>("list", "List the registries this helper serves",
                                                   [deps](cli::Command& self, const cli::Args&) -> Status {
                                                     self.silence_usage = true;
                                                     return ExitWith(handleCredentialList(*deps));
                                                   }));
  // Docker stores and erases credentials through every helper it knows; ours are
  // made on demand from the profile, so there is nothing to keep or forget, and
  // standard input is deliberately left unread.
  auto nothing = [](cli::Command&, const cli::Args&) -> Status { return {}; };
  // As Docker's own helpers answer it: "<helper> (<package>) <version>".
  group->AddCommand(std::make_unique<cli::Command>(
      "version", "Print the helper's version", [](cli::Command& self, const cli::Args&) -> Status {
        const cli::Command& root = *self.Root();
        self.Out().Write(root.name() + " (norvane) " + root.version + "\n");
        return {};
      }));
  group->AddCommand(std::make_unique<cli::Command>("store", "Store credentials (nothing to keep)", nothing));
  group->AddCommand(std::make_unique<cli::Command>("erase", "Erase credentials (nothing to forget)", nothing));
  return group;
}

}  // namespace

void Register(cli::Command& root, Deps deps) {
  auto shared = std::make_shared<const Deps>(std::move(deps));
  cli::Command* auth = root.FindChild("auth");
  if (auth == nullptr) auth = &root.AddCommand(std::make_unique<cli::Command>("auth", "Authentication settings"));
  auth->AddCommand(ConfigureDockerCommand(shared));
  root.AddCommand(CredentialHelperCommand(shared));
}

}  // namespace nv::docker
