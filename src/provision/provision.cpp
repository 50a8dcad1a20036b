/*
 * Checks the configuration, sets up a manager with the agent's installation ahead of the node's
 * configuration, and runs both. The first failure is passed on in place of a result.
 */
#include "provision/provision.hpp"

#include <memory>

#include "provision/configure_node.hpp"
#include "provision/install_node_agent.hpp"
#include "provision/manager.hpp"

namespace nv::provision {

Result<ProvisionResult> Provision(const Config& cfg, remote::Connection& host, report::Reporter* reporter,
                                  const Options& options) {
  // Checked before anything touches the machine.
  if (auto s = cfg.Validate(); !s) return Fail(s.error());
  auto manager = Manager::New(&cfg, &host, reporter, options);
  if (!manager) return Fail(manager.error());
  // Kept in a variable because NodeName is read from this phase after Run.
  auto configure = std::make_shared<ConfigureNode>();
  (*manager)->Append(std::make_shared<InstallNodeAgent>());
  (*manager)->Append(configure);

  sys::Clock& clock = options.clock != nullptr ? *options.clock : sys::SystemClock();
  // Validation and manager setup are already done, so the duration covers Run alone.
  auto start = clock.SteadyNow();
  if (auto s = (*manager)->Run(); !s) return Fail(s.error());
  return ProvisionResult{.NodeName = configure->NodeName, .Duration = clock.SteadyNow() - start};
}

}  // namespace nv::provision
