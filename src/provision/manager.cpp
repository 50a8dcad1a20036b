/*
 * Drives one provisioning run: probe and connect, load a configurer for the detected system, then
 * prepare and run the phases in turn until one fails. phase_config_ is the context the phases
 * share; its configurer pointer is set only between a successful load and the disconnect.
 * RunConnected reports through `ran` and `phase_failed`, from which Run decides on clean-up.
 */
#include "provision/manager.hpp"

#include <string>
#include <utility>

#include "provision/configurer/registry.hpp"
#include "provision/connect_error.hpp"
#include "provision/probe.hpp"

namespace nv::provision {

Manager::Manager(const Config* cfg, remote::Connection* host, report::Reporter* reporter, const Options& options)
    : reporter_(reporter) {
  phase_config_.cfg = cfg;
  phase_config_.host = host;
  phase_config_.options = &options;
  // Falling back to a member lets the other methods call reporter_ without a null check.
  if (reporter_ == nullptr) reporter_ = &discard_;
}

Result<std::unique_ptr<Manager>> Manager::New(const Config* cfg, remote::Connection* host,
                                              report::Reporter* reporter, const Options& options) {
  if (cfg == nullptr) return Fail("config is nil");
  if (host == nullptr) return Fail("host is nil");
  return std::unique_ptr<Manager>(new Manager(cfg, host, reporter, options));
}

Status Manager::connect() {
  remote::Connection& host = *phase_config_.host;
  const remote::Settings& settings = host.settings();
  auto timeout = phase_config_.options->probe_timeout;
  // The probe goes to --host and --ssh-port as given: it tells a closed port, a
  // silent address and an unknown name apart before SSH would blur them.
  if (!settings.address.empty()) {
    if (auto s = ProbeTCP(settings.address, settings.port, timeout); !s)
      return Fail(classifyConnectError(s.error(), settings, timeout));
  }
  if (auto s = host.Connect(); !s) return Fail(classifyConnectError(s.error(), settings, timeout));
  return {};
}

Status Manager::Run() {
  reporter_->Begin("Connecting to " + phase_config_.host->settings().address);
  if (auto s = connect(); !s) {
    reporter_->End(s.error());
    return s;
  }
  std::vector<Phase*> ran;
  bool phase_failed = false;
  Status result = RunConnected(ran, phase_failed);
  phase_config_.host->Disconnect();
  // Cleared before clean-up, so a CleanUp that reads the context finds no configurer.
  phase_config_.configurer = nullptr;
  // Only a failing phase Run sets this flag. When a Prepare fails, phases that ran earlier get no
  // clean-up.
  if (phase_failed) {
    for (Phase* p : ran) {
      if (auto* c = dynamic_cast<WithCleanup*>(p)) {
        reporter_->Detail("running clean-up for: " + p->Title());
        c->CleanUp();
      }
    }
  }
  return result;
}

Status Manager::RunConnected(std::vector<Phase*>& ran, bool& phase_failed) {
  remote::Connection& host = *phase_config_.host;
  configurer::Environment env{.download_base_url = phase_config_.options->download_base_url,
                              .clock = phase_config_.options->clock};
  auto loaded = configurer::DefaultRegistry().LoadOS(host.OS(), env);
  if (!loaded) {
    // The step opened in Run is still open here, so a failed load must end it.
    reporter_->End(loaded.error());
    return Fail(loaded.error());
  }
  configurer_ = std::move(*loaded);
  phase_config_.configurer = configurer_.get();
  reporter_->Detail(configurer::DisplayText(host.OS()));
  reporter_->End(std::nullopt);

  for (const auto& phase : phases_) {
    std::string title = phase->Title();
    if (auto* w = dynamic_cast<WithConfig*>(phase.get())) {
      phase_config_.Log(remote::LogLevel::Debug, "Preparing phase '" + title + "'");
      // Between steps: a failure here is returned without a step of its own.
      if (auto s = w->Prepare(phase_config_); !s) return s;
    }
    // Asked after Prepare, so a skipped phase has still been prepared, but it never enters `ran`.
    if (auto* c = dynamic_cast<Conditional*>(phase.get()); c != nullptr && !c->ShouldRun()) continue;
    reporter_->Begin(title);
    Status s = phase->Run();
    // Recorded before the result is checked, so the failing phase is cleaned up too.
    ran.push_back(phase.get());
    reporter_->End(s ? std::nullopt : std::optional<Error>(s.error()));
    if (!s) {
      phase_failed = true;
      return s;
    }
  }
  return {};
}

}  // namespace nv::provision
