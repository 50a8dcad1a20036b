// Carries out provisioning on one machine: connects, recognises the system,
// and runs the phases one after another, each reported as a step.
#pragma once

#include <memory>
#include <vector>

#include "provision/config.hpp"
#include "provision/configurer/configurer.hpp"
#include "provision/phase.hpp"
#include "provision/provision.hpp"
#include "remote/connection.hpp"
#include "report/reporter.hpp"
#include "result/error.hpp"

namespace nv::provision {

class Manager {
 public:
  /// "config is nil" / "host is nil" without either; no reporter reports nothing.
  /// `cfg`, `host`, `reporter` and `options` must outlive the manager.
  static Result<std::unique_ptr<Manager>> New(const Config* cfg, remote::Connection* host,
                                              report::Reporter* reporter, const Options& options);

  void Append(std::shared_ptr<Phase> phase) { phases_.push_back(std::move(phase)); }

  /// Connects, loads the system's configurer and runs the phases in order; the
  /// connection is closed on every way out once it was made.
  Status Run();

 private:
  Manager(const Config* cfg, remote::Connection* host, report::Reporter* reporter, const Options& options);
  /// The probe, then the SSH connect; failures come back classified.
  Status connect();
  /// Everything after connecting; `ran` receives the phases that ran.
  Status RunConnected(std::vector<Phase*>& ran, bool& phase_failed);

  std::vector<std::shared_ptr<Phase>> phases_;
  Context phase_config_;
  report::Reporter* reporter_;
  report::Discard discard_;
  std::unique_ptr<configurer::Configurer> configurer_;
};

}  // namespace nv::provision
