/*
 * Turns the provisioning configuration into the YAML text of the node file in two steps.
 * FromConfig copies configuration fields into a Node, and Marshal builds a document tree from it,
 * one helper per section, and hands the tree to the YAML writer. Whether a key appears is decided
 * in three ways: some are written unconditionally, some only when non-empty, and whole sections
 * only when their optional holds a value.
 */
#include "provision/node_file.hpp"

#include <map>
#include <string>
#include <vector>

#include "doc/value.hpp"
#include "doc/yaml.hpp"

namespace nv::provision {
namespace {

// The agent reads the file as JSON turned into YAML (omitempty members), so an
// empty string, map or list is left out rather than written as "" or {}.
void SetNonEmpty(doc::Map& m, std::string_view key, const std::string& value) {
  if (!value.empty()) m.set(key, doc::Value(value));
}

void SetNonEmpty(doc::Map& m, std::string_view key, const std::map<std::string, std::string>& values) {
  // Only the map as a whole is tested. An entry with an empty value is kept, so the label {"a":
  // ""} is still written with an empty string.
  if (values.empty()) return;
  doc::Map out;
  for (const auto& [k, v] : values) out.set(k, doc::Value(v));
  m.set(key, doc::Value(std::move(out)));
}

doc::Value TaintValue(const Taint& t) {
  doc::Map m;
  // Key and effect are written even when empty; only the value may be missing. {"init", "",
  // "NoExecute"} gives just key and effect.
  m.set("key", doc::Value(t.key));
  SetNonEmpty(m, "value", t.value);
  m.set("effect", doc::Value(t.effect));
  return doc::Value(std::move(m));
}

doc::Value KubernetesValue(const NodeKubernetes& k) {
  doc::Map m;
  // The master, token and certificate authority are set without a check, so an empty one shows up
  // as "" instead of disappearing from the file.
  m.set("master", doc::Value(k.master));
  SetNonEmpty(m, "nodeName", k.nodeName);
  SetNonEmpty(m, "providerID", k.providerID);
  m.set("bootstrapToken", doc::Value(k.bootstrapToken));
  m.set("certificateAuthority", doc::Value(k.certificateAuthority));
  SetNonEmpty(m, "nodeLabels", k.nodeLabels);
  // SetNonEmpty has no overload for lists, so the empty case is tested here to keep an empty list
  // out of the file.
  if (!k.startupTaints.empty()) {
    doc::List taints;
    for (const Taint& t : k.startupTaints) taints.push_back(TaintValue(t));
    m.set("startupTaints", doc::Value(std::move(taints)));
  }
  SetNonEmpty(m, "clusterDNS", k.clusterDNS);
  SetNonEmpty(m, "podCIDR", k.podCIDR);
  SetNonEmpty(m, "sandboxImage", k.sandboxImage);
  SetNonEmpty(m, "kubeReserved", k.kubeReserved);
  SetNonEmpty(m, "systemReserved", k.systemReserved);
  return doc::Value(std::move(m));
}

doc::Value TailscaleValue(const NodeTailscale& t) {
  doc::Map m;
  m.set("key", doc::Value(t.key));
  SetNonEmpty(m, "tag", t.tag);
  SetNonEmpty(m, "loginServer", t.loginServer);
  return doc::Value(std::move(m));
}

doc::Value CredentialProviderValue(const NodeCredentialProvider& c) {
  doc::Map m;
  SetNonEmpty(m, "awsRoleArn", c.awsRoleArn);
  SetNonEmpty(m, "workloadIdentityProvider", c.workloadIdentityProvider);
  SetNonEmpty(m, "metadataServerURL", c.metadataServerURL);
  return doc::Value(std::move(m));  // written as {} when all are empty
}

doc::Value NvidiaValue(const NodeNvidia& n) {
  doc::Map m;
  // A false flag is left out like an empty string, so installDrivers is either true or absent.
  if (n.installDrivers) m.set("installDrivers", doc::Value(true));
  SetNonEmpty(m, "driverVersion", n.driverVersion);
  return doc::Value(std::move(m));
}

doc::Value PackagesValue(const NodePackages& p) {
  // Always all three: the agent tells "this version" from "none given" by the key.
  return doc::Value(doc::Map{{"kubernetes", doc::Value(p.kubernetes)},
                             {"containerd", doc::Value(p.containerd)},
                             {"tailscale", doc::Value(p.tailscale)}});
}

doc::Value PhasesValue(const NodePhases& p) {
  doc::Map m;
  // An engaged but empty NodePhases comes out as an empty map, without a "disabled" key.
  if (!p.disabled.empty()) {
    doc::List list;
    for (const std::string& s : p.disabled) list.push_back(doc::Value(s));
    m.set("disabled", doc::Value(std::move(list)));
  }
  return doc::Value(std::move(m));
}

}  // namespace

Result<std::string> Node::Marshal() const {
  doc::Map top;
  // The order of these calls does not fix the order in the text: the written keys are sorted, so
  // credentialProvider comes first although it is set third.
  top.set("kubernetes", KubernetesValue(kubernetes));
  top.set("tailscale", TailscaleValue(tailscale));
  top.set("credentialProvider", CredentialProviderValue(credentialProvider));
  // These three sections are optional as a whole: without a value the key itself is missing,
  // unlike credentialProvider, which stays as an empty map.
  if (nvidia) top.set("nvidia", NvidiaValue(*nvidia));
  if (packages) top.set("packages", PackagesValue(*packages));
  if (phases) top.set("phases", PhasesValue(*phases));
  return doc::ToYaml(doc::Value(std::move(top)));
}

Node FromConfig(const Config& cfg) {
  Node n;
  const KubernetesConfig& k = cfg.Kubernetes;
  n.kubernetes.master = k.Master;
  n.kubernetes.nodeName = k.NodeName;
  n.kubernetes.providerID = k.ProviderID;
  n.kubernetes.bootstrapToken = k.BootstrapToken;
  n.kubernetes.certificateAuthority = k.CertificateAuthorityData;
  n.kubernetes.nodeLabels = k.NodeLabels;
  n.kubernetes.startupTaints = k.StartupTaints;
  n.kubernetes.clusterDNS = k.ClusterDNS;
  // A constant rather than a configuration value, so it is present even for a minimal
  // configuration.
  n.kubernetes.sandboxImage = kSandboxImage;

  n.tailscale.key = cfg.Tailscale.AuthKey;
  n.tailscale.tag = cfg.Tailscale.Tag;
  n.tailscale.loginServer = cfg.Tailscale.LoginServer;

  n.credentialProvider.awsRoleArn = k.AwsRoleArn;
  n.credentialProvider.workloadIdentityProvider = k.WorkloadIdentityFederationProvider;
  n.credentialProvider.metadataServerURL = k.MetadataServer;

  // Engaged without a condition, so every file built from a configuration has a packages section,
  // even if a version in it is empty.
  n.packages = NodePackages{.kubernetes = k.Version,
                            .containerd = k.ContainerdVersion,
                            .tailscale = cfg.Tailscale.Version};
  // Without the flag the driver version is ignored and no nvidia section is written. With the flag
  // and an empty version, the section holds installDrivers alone.
  if (cfg.InstallNvidiaDrivers) n.nvidia = NodeNvidia{.installDrivers = true, .driverVersion = cfg.NvidiaDriverVersion};
  return n;
}

}  // namespace nv::provision
