#include "provision/configurer/dnf.hpp"

#include <string>

#include "provision/configurer/linux.hpp"
#include "provision/configurer/registry.hpp"
#include "provision/configurer/repository.hpp"

namespace nv::provision::configurer {

bool Dnf::Matches(const remote::OSRelease& os) {
  std::string major = os.version_id.substr(0, os.version_id.find('.'));
  return (major == "9" || major == "10") && FamilyOf(os) == "rhel";
}

std::string Dnf::RepoFileText(const std::string& section, const std::string& name, const std::string& path) const {
  return "[" + section + "]\nname=" + name + "\nbaseurl=" + RepoURL(env_.download_base_url, path) +
         "\nenabled=1\ngpgcheck=1\ngpgkey=" + KeyURL(env_.download_base_url) + "\n";
}

Status Dnf::InstallNodeAgent(remote::Connection& host, const std::string& version, const std::string& /*key*/) {
  auto exists = FileExist(host, kDnfRepoFile);
  if (!exists) return Fail(exists.error());
  if (!*exists) {
    if (auto s = WriteFile(host, kDnfRepoFile, RepoFileText("norvane", "Norvane", "/yum/"), kRepoFileMode); !s)
      return s;
  }
  if (version.empty()) {
    if (auto s = WriteFile(host, kDnfPreReleaseRepoFile, RepoFileText("norvane-test", "Norvane test", "/yum-test/"),
                           kRepoFileMode);
        !s)
      return s;
    // install leaves an installed agent as it is ("Nothing to do"); the newest
    // pre-release must replace it, so an upgrade follows (a no-op when current).
    if (auto s = Run(host, std::string("dnf -y install ") + kPackage); !s) return s;
    return Run(host, std::string("dnf -y upgrade ") + kPackage);
  }
  if (auto s = host.Remove(kDnfPreReleaseRepoFile); !s) return s;
  std::string pinned = std::string(kPackage) + "-" + version;
  auto installed = Run(host, "dnf -y install " + pinned);
  if (installed) return installed;
  // dnf install refuses to go back to an older version; when a newer one is
  // there already, the pinned one comes by downgrade.
  if (!host.Exec(std::string("rpm -q ") + kPackage + " >/dev/null 2>&1")) return installed;
  return Run(host, "dnf -y downgrade " + pinned);
}

}  // namespace nv::provision::configurer
