// The first phase: the service's package repository on the machine, and the
// node agent package from it.
#pragma once

#include <string>

#include "provision/phase.hpp"

namespace nv::provision {

class InstallNodeAgent final : public GenericPhase {
 public:
  std::string Title() const override { return "Preparing the machine"; }
  /// Downloads the repository's signing key (here, not on the machine).
  Status Prepare(Context& ctx) override;
  Status Run() override;

 private:
  std::string key_;
};

}  // namespace nv::provision
