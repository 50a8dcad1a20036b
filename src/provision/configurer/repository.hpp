// Where the service's package repositories live, as paths under the download
// base URL, and the files that point each package manager at them.
#pragma once

#include <string>

namespace nv::provision::configurer {

inline constexpr char kPackage[] = "nrvk-node-agent";
inline constexpr char kRepoFileMode[] = "0644";

inline constexpr char kAptKeyFile[] = "/etc/apt/keyrings/norvane.asc";
inline constexpr char kAptSourceList[] = "/etc/apt/sources.list.d/norvane.list";
inline constexpr char kAptPreReleaseSourceList[] = "/etc/apt/sources.list.d/norvane-test.list";

inline constexpr char kDnfRepoFile[] = "/etc/yum.repos.d/norvane.repo";
inline constexpr char kDnfPreReleaseRepoFile[] = "/etc/yum.repos.d/norvane-test.repo";

/// The base URL joined with a path that starts with "/", without a doubled slash.
inline std::string RepoURL(const std::string& base, const std::string& path) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + path;
}

/// The armored signing key, served beside the yum repository for both families.
inline std::string KeyURL(const std::string& base) { return RepoURL(base, "/yum/pubkey.gpg"); }

}  // namespace nv::provision::configurer
