// The Debian family: Ubuntu 22.04 and 24.04, Debian 12 and 13.
#pragma once

#include <string>

#include "provision/configurer/configurer.hpp"
#include "remote/connection.hpp"

namespace nv::provision::configurer {

// Holds a copy of the environment but not the clock it points to, which must outlive this object;
// a null clock means the system clock.
class Apt final : public Configurer {
 public:
  explicit Apt(Environment env) : env_(std::move(env)) {}
  // Needs both a supported VERSION_CODENAME and the debian family.
  static bool Matches(const remote::OSRelease& os);
  Status InstallNodeAgent(remote::Connection& host, const std::string& version, const std::string& key) override;

 private:
  // Retries while apt reports a held lock; other failures return at once.
  Status UpdatePackageLists(remote::Connection& host);
  Environment env_;
};

}  // namespace nv::provision::configurer
