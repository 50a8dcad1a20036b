#include "provision/configurer/configurer.hpp"

namespace nv::provision::configurer {

Status Configurer::Chmod(remote::Connection& host, std::string_view path, std::string_view mode) {
  return host.Chmod(path, mode);
}

Result<bool> Configurer::FileExist(remote::Connection& host, std::string_view path) { return host.FileExist(path); }

std::string Configurer::Hostname(remote::Connection& host) {
  // Whatever it printed counts, even when it failed: an empty answer is judged by the caller.
  std::string output;
  auto r = host.Exec("hostname 2> /dev/null", {.output = &output});
  return r ? *r : output;
}

Status Configurer::MkDir(remote::Connection& host, std::string_view path) { return host.MkDir(path); }

Status Configurer::WriteFile(remote::Connection& host, std::string_view path, std::string_view content,
                             std::string_view mode) {
  return host.WriteFile(path, content, mode);
}

}  // namespace nv::provision::configurer
