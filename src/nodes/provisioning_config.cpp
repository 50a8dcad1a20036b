/*
 * Turns the service's join answer, the cluster's version record and the user's placement into one
 * provisioning configuration. The version is checked before anything is filled in, the labels are
 * merged by a helper, and the finished configuration is validated last, so a caller gets either a
 * configuration that passed validation or an error. Everything works on values passed in.
 */
#include "nodes/provisioning_config.hpp"

namespace nv::nodes {

namespace {

Labels NodeLabels(const NodePlacement& placement, const std::string& provider, const std::string& prefix) {
  Labels labels;
  // Both the current and the deprecated topology keys: older schedulers and
  // storage drivers still read the beta ones.
  labels["topology.kubernetes.io/region"] = placement.region;
  labels["topology.kubernetes.io/zone"] = placement.zone;
  labels["failure-domain.beta.kubernetes.io/region"] = placement.region;
  labels["failure-domain.beta.kubernetes.io/zone"] = placement.zone;
  labels[prefix + "/provider-region"] = placement.region;
  labels[prefix + "/provider-zone"] = placement.zone;
  labels[prefix + "/provider"] = provider;
  // Without the driver request the key is absent, not present with an empty value.
  if (placement.install_nvidia_drivers) labels[prefix + "/accelerator-manufacturer"] = "NVIDIA";
  // The user's word is last: a label given on the command line wins.
  for (const auto& [key, value] : placement.labels) labels[key] = value;
  return labels;
}

}  // namespace

Result<provision::Config> buildProvisioningConfig(const joinInformation& join, const clusterVersion* version,
                                                  const std::string& cluster_id, const std::string& provider,
                                                  const NodePlacement& placement,
                                                  const std::string& engine_label_prefix) {
  // The null test has to come first, since the second test dereferences the pointer.
  if (version == nullptr || version->version_current.empty()) return Fail("the cluster did not report its version");

  provision::Config cfg;
  provision::KubernetesConfig& k8s = cfg.Kubernetes;
  k8s.Master = join.endpoint;
  k8s.BootstrapToken = join.bootstrap_token;
  k8s.CertificateAuthorityData = join.certificate_authority;
  k8s.Version = join.versions.kubernetes;
  k8s.ContainerdVersion = join.versions.containerd;
  k8s.ClusterDNS = join.cluster_dns;
  k8s.MetadataServer = join.third_party_api_access_config.metadata_url;
  k8s.AwsRoleArn = join.third_party_api_access_config.aws_role_arn;
  k8s.WorkloadIdentityFederationProvider = join.third_party_api_access_config.gcp_workload_identity_provider;
  k8s.NodeLabels = NodeLabels(placement, provider, engine_label_prefix);
  k8s.StartupTaints = placement.taints;

  cfg.Tailscale.AuthKey = join.auth_key;
  cfg.Tailscale.Tag = "nrvk-" + cluster_id + "-node";
  cfg.Tailscale.LoginServer = join.login_server;
  cfg.Tailscale.Version = join.versions.tailscale;

  // The agent's version comes from the cluster's own version, not from the join versions used
  // above: "1.31.4-nrvk.12" gives "1.12.0" in the tests.
  cfg.NodeAgentVersion = provision::VersionFor(version->version_current);
  cfg.InstallNvidiaDrivers = placement.install_nvidia_drivers;
  cfg.NvidiaDriverVersion = join.versions.nvidia_driver;

  // The join members were copied unchecked, so an empty one is noticed only here. It must stay
  // after the last assignment, or members set later would escape the check.
  if (auto st = cfg.Validate(); !st) return Fail(st.error().Wrap("join information is incomplete"));
  return cfg;
}

}  // namespace nv::nodes
