#include "provision/configurer/apt.hpp"

#include <chrono>
#include <string>

#include "provision/configurer/linux.hpp"
#include "provision/configurer/registry.hpp"
#include "provision/configurer/repository.hpp"

namespace nv::provision::configurer {
namespace {

// Another apt run (unattended upgrades on a fresh machine) may hold the lock
// for a while: apt waits for it itself on each command, and the list update,
// which gives up sooner on some releases, is tried again for as long.
constexpr std::chrono::seconds kLockPatience{300};
constexpr std::chrono::seconds kLockRetryInterval{5};

constexpr char kAptGet[] = "apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold";

std::string SourceLine(const std::string& repo_url) {
  return std::string("deb [signed-by=") + kAptKeyFile + "] " + repo_url + " stable main\n";
}

// apt-get update ends well even when a source could not be fetched or its
// signature not checked: it warns and keeps the old lists (none, on a first
// run), and the install then only says the package cannot be found. Its
// errors and warnings that name our repository are the update's failure.
Status OurRepositoryErrors(const std::string& output, std::string_view base_url) {
  std::string_view base = base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string lines;
  size_t count = 0;
  std::string_view rest = output;
  while (!rest.empty() && count < 5) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    bool problem = line.starts_with("Err:") || line.starts_with("E: ") || line.starts_with("W: ");
    if (problem && line.find(base) != std::string_view::npos) {
      lines += "\n" + std::string(line);
      ++count;
    }
  }
  if (lines.empty()) return {};
  return Fail("apt-get update could not use the Norvane repository:" + lines);
}

}  // namespace

bool Apt::Matches(const remote::OSRelease& os) {
  auto it = os.fields.find("VERSION_CODENAME");
  if (it == os.fields.end()) return false;
  const std::string& codename = it->second;
  bool supported = codename == "jammy" || codename == "noble" || codename == "bookworm" || codename == "trixie";
  return supported && FamilyOf(os) == "debian";
}

Status Apt::InstallNodeAgent(remote::Connection& host, const std::string& version, const std::string& key) {
  // The key is always rewritten, so a rotated key reaches machines provisioned before.
  if (auto s = WriteFile(host, kAptKeyFile, key, kRepoFileMode); !s) return s;
  auto exists = FileExist(host, kAptSourceList);
  if (!exists) return Fail(exists.error());
  if (!*exists) {
    if (auto s = WriteFile(host, kAptSourceList, SourceLine(RepoURL(env_.download_base_url, "/apt/")), kRepoFileMode);
        !s)
      return s;
  }
  if (!version.empty()) {
    // A released cluster takes nothing from the pre-release repository any more.
    if (auto s = host.Remove(kAptPreReleaseSourceList); !s) return s;
  } else if (auto s = WriteFile(host, kAptPreReleaseSourceList,
                                SourceLine(RepoURL(env_.download_base_url, "/apt-test/")), kRepoFileMode);
             !s) {
    return s;
  }
  if (auto s = UpdatePackageLists(host); !s) return s;
  std::string package = version.empty() ? std::string(kPackage) : std::string(kPackage) + "=" + version;
  // --allow-downgrades: a pinned version older than the installed one is what the cluster wants.
  return Run(host, std::string("DEBIAN_FRONTEND=noninteractive ") + kAptGet + " --allow-downgrades install " + package);
}

Status Apt::UpdatePackageLists(remote::Connection& host) {
  sys::Clock& clock = env_.clock != nullptr ? *env_.clock : sys::SystemClock();
  auto first = clock.SteadyNow();
  for (;;) {
    std::string output;
    auto s = Run(host, std::string(kAptGet) + " update", output);
    if (s) return OurRepositoryErrors(output, env_.download_base_url);
    bool locked = s.error().text().find("Could not get lock") != std::string::npos;
    if (!locked || clock.SteadyNow() - first >= kLockPatience) return Fail(s.error().Wrap("apt-get update"));
    clock.Sleep(kLockRetryInterval);
  }
}

}  // namespace nv::provision::configurer
