// The node file: what the node agent on the machine reads to join the cluster.
// Its member names and omission rules are the agent's format, so members this
// program never fills (podCIDR, the reservations, phases) are kept and written
// only when set.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provision/config.hpp"
#include "result/error.hpp"

namespace nv::provision {

/// Where the configure phase writes the node file, and its modes.
inline constexpr char kNodeFilePath[] = "/etc/nrvk/node.yaml";
inline constexpr char kNodeFileDir[] = "/etc/nrvk";
inline constexpr char kNodeFileDirMode[] = "0755";
inline constexpr char kNodeFileMode[] = "0600";
/// The pause container the node's runtime uses for pod sandboxes.
inline constexpr char kSandboxImage[] = "ghcr.io/norvane/pause:3.8";

struct NodeKubernetes {
  std::string master;
  std::string nodeName;
  std::string providerID;
  std::string bootstrapToken;
  std::string certificateAuthority;
  std::map<std::string, std::string> nodeLabels;
  std::vector<Taint> startupTaints;
  std::string clusterDNS;
  std::string podCIDR;
  std::string sandboxImage;
  std::map<std::string, std::string> kubeReserved;
  std::map<std::string, std::string> systemReserved;
};

struct NodeTailscale {
  std::string key;
  std::string tag;
  std::string loginServer;
};

struct NodeCredentialProvider {
  std::string awsRoleArn;
  std::string workloadIdentityProvider;
  std::string metadataServerURL;
};

struct NodeNvidia {
  bool installDrivers = false;
  std::string driverVersion;
};

struct NodePackages {
  std::string kubernetes;
  std::string containerd;
  std::string tailscale;
};

struct NodePhases {
  std::vector<std::string> disabled;
};

struct Node {
  NodeKubernetes kubernetes;
  NodeTailscale tailscale;
  NodeCredentialProvider credentialProvider;
  std::optional<NodeNvidia> nvidia;
  std::optional<NodePackages> packages;
  std::optional<NodePhases> phases;

  /// The file's YAML text. It holds the bootstrap token and the Tailscale key:
  /// it goes only to WriteFile, never to a log.
  Result<std::string> Marshal() const;
};

/// The node record for `cfg`; the configure phase sets nodeName afterwards.
Node FromConfig(const Config& cfg);

}  // namespace nv::provision
