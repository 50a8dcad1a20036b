// What provisioning works from: the cluster side and the network side of a
// new node, as the add-node command builds them from the join information.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "result/error.hpp"

namespace nv::provision {

struct Taint {
  std::string key;
  std::string value;  // may be empty
  std::string effect;  // NoSchedule, PreferNoSchedule or NoExecute
  bool operator==(const Taint&) const = default;
};

struct KubernetesConfig {
  std::string Master;
  std::string NodeName;  // empty: the machine's host name
  std::string ProviderID;
  std::string BootstrapToken;
  std::string CertificateAuthorityData;
  std::string Version;
  std::string ContainerdVersion;
  std::string WorkloadIdentityFederationProvider;
  std::string AwsRoleArn;
  std::string MetadataServer;
  std::string ClusterDNS;
  std::vector<Taint> StartupTaints;
  std::map<std::string, std::string> NodeLabels;
};

struct TailscaleConfig {
  std::string AuthKey;
  std::string Tag;
  std::string LoginServer;
  std::string Version;
};

struct Config {
  KubernetesConfig Kubernetes;
  TailscaleConfig Tailscale;
  std::string NodeAgentVersion;  // empty: the newest pre-release package
  bool InstallNvidiaDrivers = false;
  std::string NvidiaDriverVersion;

  /// The first problem found ("bootstrap token is not set", ...), or success.
  Status Validate() const;
};

/// "1.<n>.0" for a cluster version ending in "-nrvk.<n>"; "" (a pre-release) otherwise.
std::string VersionFor(const std::string& cluster_version);

/// Where the node agent's packages and signing key are served; a setting
/// ("download-base-url") so that tests and mirrors can point elsewhere.
inline constexpr char kDefaultDownloadBaseURL[] = "https://downloads.norvane.cloud";
/// The DNS prefix of the service's own node labels; a setting ("engine-label-prefix").
inline constexpr char kDefaultEngineLabelPrefix[] = "nrvk.norvane.cloud";

}  // namespace nv::provision
