// The second phase: the node file on the machine, then the node agent's
// one-time initialisation, which joins the node to the cluster.
#pragma once

#include <string>

#include "provision/phase.hpp"

namespace nv::provision {

inline constexpr char kInitUnit[] = "nrvk-node-agent-init.service";
inline constexpr char kInitUnitFile[] = "/usr/lib/systemd/system/nrvk-node-agent-init.service";
inline constexpr char kInitCommand[] = "/usr/bin/nrvk-node-agent init";

class ConfigureNode final : public GenericPhase {
 public:
  std::string Title() const override { return "Configuring the node"; }
  Status Run() override;

  /// The name the node registers under; set once Run succeeded.
  std::string NodeName;

 private:
  Status startUnit();
  Status runAgent();
  std::string journal();
};

}  // namespace nv::provision
