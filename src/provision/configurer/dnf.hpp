// The RHEL family, releases 9 and 10: RHEL, Rocky, AlmaLinux, CentOS Stream.
#pragma once

#include <string>

#include "provision/configurer/configurer.hpp"
#include "remote/connection.hpp"

namespace nv::provision::configurer {

class Dnf final : public Configurer {
 public:
  explicit Dnf(Environment env) : env_(std::move(env)) {}
  static bool Matches(const remote::OSRelease& os);
  /// `key` is not used: dnf fetches the key from the repository file's gpgkey URL itself.
  Status InstallNodeAgent(remote::Connection& host, const std::string& version, const std::string& key) override;

 private:
  std::string RepoFileText(const std::string& section, const std::string& name, const std::string& path) const;
  Environment env_;
};

}  // namespace nv::provision::configurer
