// What the phases need of a machine's operating system: setting up the
// service's package repository and installing the node agent (one way per
// package manager), and the few file operations, which the connection
// already does as root the same way on every Linux.
#pragma once

#include <string>
#include <string_view>

#include "remote/connection.hpp"
#include "result/error.hpp"
#include "sys/clock.hpp"

namespace nv::provision::configurer {

/// What a configurer works with beyond the connection.
struct Environment {
  /// Base of the package repositories and the signing key ("https://downloads...").
  std::string download_base_url;
  /// For the waits between retries.
  sys::Clock* clock = nullptr;
};

class Configurer {
 public:
  virtual ~Configurer() = default;

  /// Sets up the repository and installs the node agent: `version` pinned, or
  /// the newest pre-release package when empty. `key` is the armored signing key.
  virtual Status InstallNodeAgent(remote::Connection& host, const std::string& version, const std::string& key) = 0;

  Status Chmod(remote::Connection& host, std::string_view path, std::string_view mode);
  Result<bool> FileExist(remote::Connection& host, std::string_view path);
  /// The output of "hostname 2> /dev/null" as the login user, whether or not it succeeded.
  std::string Hostname(remote::Connection& host);
  Status MkDir(remote::Connection& host, std::string_view path);
  /// As root, through the connection's no-log path: the content never reaches a log.
  Status WriteFile(remote::Connection& host, std::string_view path, std::string_view content, std::string_view mode);
};

}  // namespace nv::provision::configurer
