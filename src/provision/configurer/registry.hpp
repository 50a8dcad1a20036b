// Which configurer serves a machine, chosen from its os-release identity.
// Only releases the node agent is built and tested for are accepted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "provision/configurer/configurer.hpp"
#include "remote/connection.hpp"
#include "result/error.hpp"

namespace nv::provision::configurer {

inline constexpr char kSupportedReleases[] =
    "Ubuntu 22.04 (jammy) and 24.04 (noble), Debian 12 (bookworm) and 13 (trixie), and the RHEL family (RHEL, "
    "Rocky, AlmaLinux, CentOS Stream) 9 and 10";

/// The machine's name as people know it: PRETTY_NAME, else "ID VERSION_ID".
std::string DisplayText(const remote::OSRelease& os);

/// "debian", "rhel", or "" when neither ID nor ID_LIKE names a known family.
std::string FamilyOf(const remote::OSRelease& os);

struct OSFactory {
  std::function<bool(const remote::OSRelease&)> match;
  /// May return null for a configurer that cannot serve after all ("unsupported OS").
  std::function<std::unique_ptr<Configurer>(const Environment&)> build;
};

class Registry {
 public:
  /// Puts `factory` in front of those registered before: later ones are tried first.
  void Register(OSFactory factory);
  /// The configurer of the first factory that accepts `os`, or the
  /// "<os> is not a supported release; supported: ..." error.
  Result<std::unique_ptr<Configurer>> LoadOS(const remote::OSRelease& os, const Environment& env) const;

 private:
  std::vector<OSFactory> factories_;
};

/// Apt and Dnf (Dnf is tried first; no machine matches both).
const Registry& DefaultRegistry();

}  // namespace nv::provision::configurer
