/*
 * Checks the builder and the two decoders that feed it with literal JSON, without a server or a
 * machine. A complete join answer is decoded once per use and passed to the builder through a
 * small helper that fixes the cluster, provider, label prefix and version, so a test varies only
 * the placement or one join member. The later tests cover refusals: a missing version, an
 * incomplete join answer, and JSON members of the wrong type.
 */
#include "nodes/provisioning_config.hpp"

#include <gtest/gtest.h>

#include "doc/json.hpp"

namespace nv::nodes {
namespace {

constexpr char kPrefix[] = "nrvk.example";
constexpr char kCluster[] = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";

// Goes through the real decoder, so the builder is tested on what decoding yields, and the unknown
// member shows that extra members do not make it fail. The parse result is dereferenced unchecked,
// so the literal must stay valid JSON. If decoding fails, the expectation records it and an empty
// value is returned, which spares the caller from dereferencing an error.
joinInformation FullJoin() {
  auto body = doc::ParseJson(R"({
    "certificate_authority": "CA-DATA", "endpoint": "https://c.example:6443", "auth_key": "tskey-1",
    "bootstrap_token": "abcdef.0123456789abcdef", "cluster_dns": "10.96.0.10", "login_server": "https://hs.example",
    "versions": {"kubernetes": "1.31.4", "tailscale": "1.78.1", "containerd": "1.7.27", "nvidia_driver": "570.1"},
    "third_party_api_access_config": {"metadata_url": "http://169.254.169.254", "aws_role_arn": "arn:aws:iam::1:role/r",
                                      "gcp_workload_identity_provider": "projects/1/providers/p"},
    "unknown_member": [1, 2]
  })");
  auto join = decodeJoinInformation(*body);
  EXPECT_TRUE(join) << join.error().text();
  return join ? *join : joinInformation{};
}

// The version lives on this stack frame and is passed by pointer, which is enough because the
// builder reads it only during the call.
Result<provision::Config> Build(const NodePlacement& placement, const joinInformation& join = FullJoin()) {
  clusterVersion version{"1.31.4-nrvk.12", "https://c.example:6443"};
  return buildProvisioningConfig(join, &version, kCluster, "self-managed", placement, kPrefix);
}

TEST(BuildProvisioningConfig, FillsEveryPartFromTheJoinInformation) {
  auto cfg = Build(NodePlacement{.region = "eu", .zone = "eu-1", .taints = {{"k", "", "NoSchedule"}}});
  ASSERT_TRUE(cfg) << cfg.error().text();
  const provision::KubernetesConfig& k = cfg->Kubernetes;
  EXPECT_EQ(k.Master, "https://c.example:6443");
  EXPECT_EQ(k.BootstrapToken, "abcdef.0123456789abcdef");
  EXPECT_EQ(k.CertificateAuthorityData, "CA-DATA");
  EXPECT_EQ(k.Version, "1.31.4");
  EXPECT_EQ(k.ContainerdVersion, "1.7.27");
  EXPECT_EQ(k.ClusterDNS, "10.96.0.10");
  EXPECT_EQ(k.MetadataServer, "http://169.254.169.254");
  EXPECT_EQ(k.AwsRoleArn, "arn:aws:iam::1:role/r");
  EXPECT_EQ(k.WorkloadIdentityFederationProvider, "projects/1/providers/p");
  // The builder never sets the node name or the provider ID; these two lines pin that they stay
  // empty.
  EXPECT_EQ(k.NodeName, "");
  EXPECT_EQ(k.ProviderID, "");
  EXPECT_EQ(k.StartupTaints, (std::vector<provision::Taint>{{"k", "", "NoSchedule"}}));
  EXPECT_EQ(cfg->Tailscale.AuthKey, "tskey-1");
  EXPECT_EQ(cfg->Tailscale.Tag, std::string("nrvk-") + kCluster + "-node");
  EXPECT_EQ(cfg->Tailscale.LoginServer, "https://hs.example");
  EXPECT_EQ(cfg->Tailscale.Version, "1.78.1");
  // Derived from the "1.31.4-nrvk.12" that the helper passes, not from the join answer's plain
  // "1.31.4".
  EXPECT_EQ(cfg->NodeAgentVersion, "1.12.0");
  EXPECT_FALSE(cfg->InstallNvidiaDrivers);
  // The driver version is carried over even though installation is off; only the flag above tells
  // whether it was asked for.
  EXPECT_EQ(cfg->NvidiaDriverVersion, "570.1");
}

// Overrides work key by key. In the second case "rack-7" replaces the zone under the current
// topology key only, while the beta key and the provider-zone key keep "eu-1".
TEST(BuildProvisioningConfig, LabelsInOrderWithTheUsersLast) {
  struct Case {
    std::string name;
    NodePlacement placement;
    Labels want;
  } cases[] = {
      {"topology and the service's own",
       {.region = "eu", .zone = "eu-1"},
       {{"topology.kubernetes.io/region", "eu"},
        {"topology.kubernetes.io/zone", "eu-1"},
        {"failure-domain.beta.kubernetes.io/region", "eu"},
        {"failure-domain.beta.kubernetes.io/zone", "eu-1"},
        {"nrvk.example/provider-region", "eu"},
        {"nrvk.example/provider-zone", "eu-1"},
        {"nrvk.example/provider", "self-managed"}}},
      {"NVIDIA adds the accelerator; user labels replace generated ones",
       {.region = "eu",
        .zone = "eu-1",
        .install_nvidia_drivers = true,
        .labels = {{"topology.kubernetes.io/zone", "rack-7"}, {"nrvk.example/provider", "mine"}, {"team", "ml"}}},
       {{"topology.kubernetes.io/region", "eu"},
        {"topology.kubernetes.io/zone", "rack-7"},
        {"failure-domain.beta.kubernetes.io/region", "eu"},
        {"failure-domain.beta.kubernetes.io/zone", "eu-1"},
        {"nrvk.example/provider-region", "eu"},
        {"nrvk.example/provider-zone", "eu-1"},
        {"nrvk.example/provider", "mine"},
        {"nrvk.example/accelerator-manufacturer", "NVIDIA"},
        {"team", "ml"}}},
  };
  for (const Case& c : cases) {
    auto cfg = Build(c.placement);
    ASSERT_TRUE(cfg) << c.name;
    // Compares the whole set, so a surplus label fails as well; that is how the first case shows
    // that no accelerator label appears without the driver request.
    EXPECT_EQ(cfg->Kubernetes.NodeLabels, c.want) << c.name;
    EXPECT_EQ(cfg->InstallNvidiaDrivers, c.placement.install_nvidia_drivers) << c.name;
  }
}

TEST(BuildProvisioningConfig, RefusesAClusterWithoutVersionAndIncompleteJoinInformation) {
  NodePlacement placement{.region = "eu", .zone = "eu-1"};
  clusterVersion no_version{"", "https://c.example"};
  // A missing record and a record with an empty version must end in the same message.
  for (const clusterVersion* version : std::vector<const clusterVersion*>{nullptr, &no_version}) {
    auto cfg = buildProvisioningConfig(FullJoin(), version, kCluster, "self-managed", placement, kPrefix);
    ASSERT_FALSE(cfg);
    EXPECT_EQ(cfg.error().text(), "the cluster did not report its version");
  }
  // Starts from a complete answer and clears one member, so the error can only be about that
  // member. Its text also pins the prefix put before the validator's own words.
  joinInformation without_key = FullJoin();
  without_key.auth_key.clear();
  auto incomplete = Build(placement, without_key);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().text(), "join information is incomplete: tailscale auth key is not set");
}

// A JSON null counts as absent, for a plain member and for a nested object alike, and even a
// default-constructed value decodes. Completeness is therefore not the decoder's concern; the
// builder's validation catches the gaps.
TEST(DecodeJoinInformation, AbsentMembersStayEmptyAndWrongTypesAreRefused) {
  auto sparse = decodeJoinInformation(*doc::ParseJson(R"({"endpoint":"https://e","versions":null,"auth_key":null})"));
  ASSERT_TRUE(sparse) << sparse.error().text();
  EXPECT_EQ(sparse->endpoint, "https://e");
  EXPECT_EQ(sparse->auth_key, "");
  EXPECT_EQ(sparse->versions.kubernetes, "");
  EXPECT_TRUE(decodeJoinInformation(doc::Value()));

  // Wrong types are tried at each level: a top-level member, the nested object itself, a member
  // inside it, and a body that is not an object.
  for (const char* body :
       {R"({"auth_key":5})", R"({"versions":"1.31"})", R"({"versions":{"tailscale":true}})", R"([1])", R"("text")"}) {
    EXPECT_FALSE(decodeJoinInformation(*doc::ParseJson(body))) << body;
  }
  auto version = decodeClusterVersion(*doc::ParseJson(R"({"version_current":"1.31.4","endpoint":"https://e","x":1})"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->version_current, "1.31.4");
  EXPECT_EQ(version->endpoint, "https://e");
  // A numeric version is refused, not converted to the text "1.31".
  EXPECT_FALSE(decodeClusterVersion(*doc::ParseJson(R"({"version_current":1.31})")));
}

}  // namespace
}  // namespace nv::nodes
