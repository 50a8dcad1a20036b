/*
 * Checks configuration validation and version derivation with tables of cases. Validation starts
 * from a complete configuration, built anew for each case and then changed, so a reported message
 * stems from that case's change alone. The version cases map a cluster version straight to the
 * expected text.
 */
#include "provision/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace nv::provision {
namespace {

// This must pass Validate as it stands, since the cases build on it; a field that becomes required
// needs a value here too. The driver version may stay empty because driver installation is off by
// default.
Config Complete() {
  Config c;
  c.Kubernetes.Master = "https://10.0.0.1:6443";
  c.Kubernetes.BootstrapToken = "abcdef.0123456789abcdef";
  c.Kubernetes.CertificateAuthorityData = "LS0tLS1CRUdJTi==";
  c.Kubernetes.Version = "1.31.4";
  c.Kubernetes.ContainerdVersion = "1.7.24";
  c.Tailscale.AuthKey = "tskey-auth-xyz";
  c.Tailscale.Tag = "tag:nodes";
  c.Tailscale.Version = "1.78.1";
  return c;
}

TEST(Validate, NamesTheFirstProblemInFieldOrder) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    const char* want;  // "" for valid
  };
  // Clearing the tag alone fails because the complete configuration has no login server; setting
  // one makes it valid again.
  const Case cases[] = {
      {"complete", [](Config&) {}, ""},
      {"master", [](Config& c) { c.Kubernetes.Master.clear(); }, "kubernetes master is not set"},
      // Two gaps: the earlier field is named.
      {"token and version",
       [](Config& c) {
         c.Kubernetes.BootstrapToken.clear();
         c.Kubernetes.Version.clear();
       },
       "bootstrap token is not set"},
      {"ca", [](Config& c) { c.Kubernetes.CertificateAuthorityData.clear(); }, "certificate authority is not set"},
      {"version", [](Config& c) { c.Kubernetes.Version.clear(); }, "kubernetes version is not set"},
      {"containerd", [](Config& c) { c.Kubernetes.ContainerdVersion.clear(); }, "containerd version is not set"},
      {"auth key and tailscale version",
       [](Config& c) {
         c.Tailscale.AuthKey.clear();
         c.Tailscale.Version.clear();
       },
       "tailscale auth key is not set"},
      {"tailscale version", [](Config& c) { c.Tailscale.Version.clear(); }, "tailscale version is not set"},
      {"neither tag nor login server", [](Config& c) { c.Tailscale.Tag.clear(); },
       "either a tailscale tag or a login server is required"},
      {"login server without tag",
       [](Config& c) {
         c.Tailscale.Tag.clear();
         c.Tailscale.LoginServer = "https://hs.example.com";
       },
       ""},
      {"nvidia without version", [](Config& c) { c.InstallNvidiaDrivers = true; }, "nvidia driver version is not set"},
      {"nvidia with version",
       [](Config& c) {
         c.InstallNvidiaDrivers = true;
         c.NvidiaDriverVersion = "550.127.08";
       },
       ""},
      // The node-agent version and node name are optional.
      {"no agent version", [](Config& c) { c.NodeAgentVersion.clear(); }, ""},
  };
  for (const Case& tc : cases) {
    Config c = Complete();
    tc.change(c);
    Status s = c.Validate();
    if (std::string(tc.want).empty()) {
      // The message is built only when the check fails, so error() is not called on a success.
      EXPECT_TRUE(s.has_value()) << tc.name << ": " << s.error().text();
    } else {
      // ASSERT leaves the test here, because error() below needs a failed status; the cases after
      // this one then do not run.
      ASSERT_FALSE(s.has_value()) << tc.name;
      EXPECT_EQ(s.error().text(), tc.want) << tc.name;
    }
  }
}

TEST(VersionFor, TakesTheMinorFromTheEngineSuffixOnly) {
  struct Case {
    const char* cluster;
    const char* want;
  };
  // The number after the suffix becomes the minor version, however many digits it has, and the
  // cluster's own minor, such as 31, is ignored.
  const Case cases[] = {
      {"1.31.4-nrvk.12", "1.12.0"},
      {"v1.30.0-nrvk.7", "1.7.0"},
      {"1.31.4-nrvk.123", "1.123.0"},
      {"1.31.4", ""},                   // a pre-release cluster
      {"1.31.4-nrvk.12-rc.1", ""},      // something after the suffix
      {"1.31.4-nrvk.", ""},             // no digits
      {"1.31.4-nrvk.12a", ""},
      {"1.31.4-nrvkx12", ""},           // the dot is a dot, not any character
      {"", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(VersionFor(tc.cluster), tc.want) << tc.cluster;
}

}  // namespace
}  // namespace nv::provision
