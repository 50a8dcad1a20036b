#include "provision/configurer/registry.hpp"

#include <string>
#include <utility>

#include "provision/configurer/apt.hpp"
#include "provision/configurer/dnf.hpp"

namespace nv::provision::configurer {

std::string DisplayText(const remote::OSRelease& os) {
  if (!os.pretty_name.empty()) return os.pretty_name;
  return os.id + " " + os.version_id;
}

std::string FamilyOf(const remote::OSRelease& os) {
  auto family = [](const std::string& word) -> std::string {
    if (word == "rhel" || word == "rocky" || word == "fedora" || word == "centos" || word == "almalinux") return "rhel";
    if (word == "debian" || word == "ubuntu") return "debian";
    return "";
  };
  if (std::string f = family(os.id); !f.empty()) return f;
  for (const std::string& word : os.id_like)
    if (std::string f = family(word); !f.empty()) return f;
  return "";
}

void Registry::Register(OSFactory factory) { factories_.insert(factories_.begin(), std::move(factory)); }

Result<std::unique_ptr<Configurer>> Registry::LoadOS(const remote::OSRelease& os, const Environment& env) const {
  for (const OSFactory& f : factories_) {
    if (!f.match(os)) continue;
    std::unique_ptr<Configurer> c = f.build(env);
    if (c == nullptr) return Fail("unsupported OS");
    return c;
  }
  // A file without the fields would name nothing at all: say which are missing.
  if (os.pretty_name.empty() && os.id.empty() && os.version_id.empty())
    return Fail(
        std::string("/etc/os-release names no release (PRETTY_NAME, ID and VERSION_ID are missing); supported: ") +
        std::string(kSupportedReleases));
  return Fail(DisplayText(os) + " is not a supported release; supported: " + kSupportedReleases);
}

const Registry& DefaultRegistry() {
  static const Registry registry = [] {
    Registry r;
    r.Register({.match = Apt::Matches, .build = [](const Environment& e) { return std::make_unique<Apt>(e); }});
    r.Register({.match = Dnf::Matches, .build = [](const Environment& e) { return std::make_unique<Dnf>(e); }});
    return r;
  }();
  return registry;
}

}  // namespace nv::provision::configurer
