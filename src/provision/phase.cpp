/*
 * Gives phases their shared way of working on the remote machine: making a directory through the
 * configurer, and running a command as root on the host. Both reach the machine through the
 * Context that Prepare stored, so Prepare has to come first; config_ is null until then. The
 * secrets collected from the configuration become the redaction list of each command run here.
 */
#include "provision/phase.hpp"

#include <string>

namespace nv::provision {

void Context::Log(remote::LogLevel level, std::string_view text) const {
  if (options != nullptr && options->log) options->log(level, text);
}

std::vector<std::string> Context::Secrets() const {
  std::vector<std::string> secrets;
  if (cfg == nullptr) return secrets;
  // A secret that is not set is left out, so the list holds no empty text.
  for (const std::string* s : {&cfg->Kubernetes.BootstrapToken, &cfg->Tailscale.AuthKey})
    if (!s->empty()) secrets.push_back(*s);
  return secrets;
}

Status GenericPhase::ensureDir(std::string_view dir, std::string_view mode) {
  remote::Connection& host = *config_->host;
  config_->Log(remote::LogLevel::Debug, host.String() + ": ensuring directory " + std::string(dir));
  auto exists = config_->configurer->FileExist(host, dir);
  if (!exists) return Fail(exists.error());
  if (*exists) return {};
  if (auto s = config_->configurer->MkDir(host, dir); !s)
    return Fail(s.error().Wrap("failed to create directory " + std::string(dir)));
  if (auto s = config_->configurer->Chmod(host, dir, mode); !s)
    return Fail(s.error().Wrap("failed to set permissions for directory " + std::string(dir)));
  return {};
}

CommandOutcome GenericPhase::run(std::string_view command) {
  CommandOutcome out;
  // The agent's initialisation and its journal may echo the node file's
  // secrets; they are streamed to the log, so they are redacted there.
  auto r = config_->host->Exec(std::string(command) + " 2>&1", {.sudo = true,
                                                                 .stream_output = true,
                                                                 .redact = config_->Secrets(),
                                                                 .output = &out.output});
  // On success the returned text replaces what the output pointer collected; on failure that
  // collected text stays, so the caller can still show the last lines.
  if (r) {
    out.output = std::move(*r);
  } else {
    out.status = Fail(r.error());
  }
  return out;
}

}  // namespace nv::provision
