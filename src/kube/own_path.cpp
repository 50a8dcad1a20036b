/*
 * Tries the search path first and the running executable second; when both fail the result is the
 * bare name, not an error.
 */
#include "kube/own_path.hpp"

namespace nv::kube {

std::string findOwnPath(const cli::Command& cmd, const sys::Environment& env, const sys::ExecutableFunc& executable) {
  std::string name = cmd.Root()->name();
  if (sys::LookPath(name, env)) return name;
  if (executable) {
    if (auto self = executable()) return self->string();
  }
  return name;
}

}  // namespace nv::kube
