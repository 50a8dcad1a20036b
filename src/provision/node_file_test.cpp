/*
 * Checks the YAML text of node files built by FromConfig and Marshal. Two tests compare the whole
 * text, one for a full and one for a minimal configuration, which pins key order, quoting and
 * omission at once. The third puts awkward strings into the node labels and parses the result
 * back, so it tests the meaning of the text as well as its form.
 */
#include "provision/node_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "doc/yaml.hpp"

namespace nv::provision {
namespace {

// Fills the fields that FromConfig reads, so that each section it can produce appears. The last
// test starts from this too and swaps the labels.
Config Full() {
  Config c;
  c.Kubernetes.Master = "https://10.0.0.1:6443";
  c.Kubernetes.NodeName = "worker-1";
  c.Kubernetes.ProviderID = "norvane://node/worker-1";
  c.Kubernetes.BootstrapToken = "abcdef.0123456789abcdef";
  c.Kubernetes.CertificateAuthorityData = "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCg==";
  c.Kubernetes.Version = "1.31.4";
  c.Kubernetes.ContainerdVersion = "1.7.24";
  c.Kubernetes.WorkloadIdentityFederationProvider = "projects/42/locations/global/workloadIdentityPools/p";
  c.Kubernetes.AwsRoleArn = "arn:aws:iam::123456789012:role/node";
  c.Kubernetes.MetadataServer = "http://169.254.169.254";
  c.Kubernetes.ClusterDNS = "10.96.0.10";
  // The second taint has an empty value on purpose, to show that its value key is dropped while
  // key and effect remain.
  c.Kubernetes.StartupTaints = {{"dedicated", "gpu", "NoSchedule"}, {"nrvk.norvane.cloud/init", "", "NoExecute"}};
  // A std::map iterates "rack10" before "rack9", since '1' sorts before '9'. The expected text has
  // them the other way round, so that order has to come from the document layer.
  c.Kubernetes.NodeLabels = {{"tier", "1"}, {"nrvk.norvane.cloud/pool", "gpu"}, {"rack10", "a"}, {"rack9", "b"}};
  c.Tailscale.AuthKey = "tskey-auth-xyz";
  c.Tailscale.Tag = "tag:nodes";
  c.Tailscale.LoginServer = "https://hs.example.com";
  c.Tailscale.Version = "1.78.1";
  c.InstallNvidiaDrivers = true;
  c.NvidiaDriverVersion = "550.127.08";
  return c;
}

TEST(NodeFile, FullConfigurationByteForByte) {
  // Marshal returns a Result, so success is asserted before the text is read; the error is printed
  // if it failed.
  auto yaml = FromConfig(Full()).Marshal();
  ASSERT_TRUE(yaml) << yaml.error().text();
  // Keys sorted with digit runs compared by value (rack9 before rack10); a label
  // value that reads as a number is quoted; the taint without value has no value key.
  EXPECT_EQ(*yaml,
            "credentialProvider:\n"
            "  awsRoleArn: arn:aws:iam::123456789012:role/node\n"
            "  metadataServerURL: http://169.254.169.254\n"
            "  workloadIdentityProvider: projects/42/locations/global/workloadIdentityPools/p\n"
            "kubernetes:\n"
            "  bootstrapToken: abcdef.0123456789abcdef\n"
            "  certificateAuthority: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCg==\n"
            "  clusterDNS: 10.96.0.10\n"
            "  master: https://10.0.0.1:6443\n"
            "  nodeLabels:\n"
            "    nrvk.norvane.cloud/pool: gpu\n"
            "    rack9: b\n"
            "    rack10: a\n"
            "    tier: \"1\"\n"
            "  nodeName: worker-1\n"
            "  providerID: norvane://node/worker-1\n"
            "  sandboxImage: ghcr.io/norvane/pause:3.8\n"
            "  startupTaints:\n"
            "  - effect: NoSchedule\n"
            "    key: dedicated\n"
            "    value: gpu\n"
            "  - effect: NoExecute\n"
            "    key: nrvk.norvane.cloud/init\n"
            "nvidia:\n"
            "  driverVersion: 550.127.08\n"
            "  installDrivers: true\n"
            "packages:\n"
            "  containerd: 1.7.24\n"
            "  kubernetes: 1.31.4\n"
            "  tailscale: 1.78.1\n"
            "tailscale:\n"
            "  key: tskey-auth-xyz\n"
            "  loginServer: https://hs.example.com\n"
            "  tag: tag:nodes\n");
}

TEST(NodeFile, BareConfigurationKeepsEmptyProviderAndAllPackageKeys) {
  // The node name, provider ID, cluster DNS, labels, taints, login server and containerd version
  // are among the fields left at their defaults, to see which of them vanish and which stay.
  Config c;
  c.Kubernetes.Master = "https://10.0.0.1:6443";
  c.Kubernetes.BootstrapToken = "abcdef.0123456789abcdef";
  c.Kubernetes.CertificateAuthorityData = "Q0E=";
  c.Kubernetes.Version = "1.31.4";
  c.Tailscale.AuthKey = "tskey-auth-xyz";
  c.Tailscale.Tag = "tag:nodes";
  c.Tailscale.Version = "1.78.1";
  auto yaml = FromConfig(c).Marshal();
  ASSERT_TRUE(yaml) << yaml.error().text();
  // Containerd appears as "" because package versions are written unconditionally, while an empty
  // loginServer is dropped. No nvidia section appears because the install flag is off.
  EXPECT_EQ(*yaml,
            "credentialProvider: {}\n"
            "kubernetes:\n"
            "  bootstrapToken: abcdef.0123456789abcdef\n"
            "  certificateAuthority: Q0E=\n"
            "  master: https://10.0.0.1:6443\n"
            "  sandboxImage: ghcr.io/norvane/pause:3.8\n"
            "packages:\n"
            "  containerd: \"\"\n"
            "  kubernetes: 1.31.4\n"
            "  tailscale: 1.78.1\n"
            "tailscale:\n"
            "  key: tskey-auth-xyz\n"
            "  tag: tag:nodes\n");
}

// The agent reads the file back with a YAML parser: every string must come
// back as the same string, never as a bool, number or null.
TEST(NodeFile, StringsThatReadAsOtherTypesAreQuoted) {
  // The list mixes words and numbers that YAML may read as other types, the empty string, outer
  // spaces, characters with a special meaning at the start or inside a plain string, and control
  // characters.
  const char* tricky[] = {"true",   "no",  "On",    "~",      "null",         "123",       "1.5", "0x1F",
                          "1e3",    "",    " lead", "trail ", "a: b",         "x #y",      "#c",  "-",
                          "- item", "@at", "*star", "&amp",   "!tag",         "%pct",      "'q",  "\"d",
                          "{x}",    "[y]", "|",     ">",      "line1\nline2", "tab\there", "="};
  Config c = Full();
  // The labels from Full are removed so that the map holds nothing but the cases under test.
  c.Kubernetes.NodeLabels.clear();
  // The index becomes the key, so a failing label such as k12 leads straight to entry 12, "a: b".
  for (size_t i = 0; i < std::size(tricky); ++i) c.Kubernetes.NodeLabels["k" + std::to_string(i)] = tricky[i];
  auto yaml = FromConfig(c).Marshal();
  ASSERT_TRUE(yaml) << yaml.error().text();
  // Four cases are also checked in the text itself, since a round trip through the same library
  // could hide a writer and parser that agree with each other but not with other loaders.
  EXPECT_NE(yaml->find("k0: \"true\"\n"), std::string::npos) << *yaml;
  EXPECT_NE(yaml->find("k5: \"123\"\n"), std::string::npos) << *yaml;
  // Entry 9 is the empty string. It survives because only an empty label map is dropped, not an
  // empty value inside one.
  EXPECT_NE(yaml->find("k9: \"\"\n"), std::string::npos) << *yaml;
  EXPECT_NE(yaml->find("k30: \"=\"\n"), std::string::npos) << *yaml;  // YAML 1.1 loaders refuse a plain "="
  auto back = doc::ParseYaml(*yaml);
  ASSERT_TRUE(back) << back.error().text();
  // The first lookup is tested before the second is made through it, so a missing section gives a
  // null pointer and a clean test failure instead of a crash.
  const doc::Value* labels = back->find("kubernetes") ? back->find("kubernetes")->find("nodeLabels") : nullptr;
  ASSERT_NE(labels, nullptr);
  for (size_t i = 0; i < std::size(tricky); ++i) {
    const doc::Value* v = labels->find("k" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    // The type is asserted before as_string is called: 123 read back as a number would print the
    // same but would no longer be the label that was written.
    ASSERT_TRUE(v->is_string()) << "label " << i << " (" << tricky[i] << ") read back as another type";
    EXPECT_EQ(v->as_string(), tricky[i]);
  }
}

}  // namespace
}  // namespace nv::provision
