#include "sys/environment.hpp"

#include <cstdlib>

namespace nv::sys {

std::optional<std::string> ProcessEnvironment::Get(std::string_view name) const {
  // A name with a NUL in it cannot exist in the environment, and getenv would
  // silently look up a shorter name.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> MapEnvironment::Get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace nv::sys
