// Environment lookup behind a small interface, so tests never touch the real
// process environment and the same code reads both.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nv::sys {

/// Environment lookup, injectable so tests never touch the real environment.
class Environment {
 public:
  virtual ~Environment() = default;
  /// The variable's value (possibly empty), or nullopt when it is not set.
  virtual std::optional<std::string> Get(std::string_view name) const = 0;
};

/// The process environment (getenv).
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override;
};

/// A fixed map of variables, for tests.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> init) : vars_(init) {}

  std::optional<std::string> Get(std::string_view name) const override;
  void Set(std::string_view name, std::string_view value) { vars_[std::string(name)] = std::string(value); }
  void Unset(std::string_view name) { vars_.erase(std::string(name)); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace nv::sys
