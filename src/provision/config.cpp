/*
 * Finds the first gap in a provisioning configuration, and derives a package version from a
 * cluster version. Neither function changes its input.
 */
#include "provision/config.hpp"

#include <regex>
#include <string>
#include <utility>

namespace nv::provision {

Status Config::Validate() const {
  // In the order a person fills them in, so the first message names the first gap.
  const std::pair<const std::string*, const char*> required[] = {
      {&Kubernetes.Master, "kubernetes master"},
      {&Kubernetes.BootstrapToken, "bootstrap token"},
      {&Kubernetes.CertificateAuthorityData, "certificate authority"},
      {&Kubernetes.Version, "kubernetes version"},
      {&Kubernetes.ContainerdVersion, "containerd version"},
      {&Tailscale.AuthKey, "tailscale auth key"},
      {&Tailscale.Version, "tailscale version"},
  };
  for (const auto& [value, name] : required)
    if (value->empty()) return Fail(std::string(name) + " is not set");
  // One of the two is enough, and both may be set.
  if (Tailscale.Tag.empty() && Tailscale.LoginServer.empty())
    return Fail("either a tailscale tag or a login server is required");
  if (InstallNvidiaDrivers && NvidiaDriverVersion.empty()) return Fail("nvidia driver version is not set");
  return {};
}

std::string VersionFor(const std::string& cluster_version) {
  // The $ ties the suffix to the end and \d+ needs a digit: "1.31.4-nrvk.12" gives "1.12.0", while
  // "1.31.4-nrvk.12-rc.1" gives "". The pattern is compiled once, on the first call.
  static const std::regex suffix(R"(-nrvk\.(\d+)$)");
  std::smatch m;
  if (!std::regex_search(cluster_version, m, suffix)) return "";
  return "1." + m[1].str() + ".0";
}

}  // namespace nv::provision
