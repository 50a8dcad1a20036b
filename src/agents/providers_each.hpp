// The constructors of the six providers, each in a file of its own.
#pragma once

#include <memory>

#include "agents/provider.hpp"
#include "agents/providers_table.hpp"

namespace nv::agents {

std::unique_ptr<Provider> NewClaude(const Env& env);
std::unique_ptr<Provider> NewCodex(const Env& env);
std::unique_ptr<Provider> NewCopilot(const Env& env);
std::unique_ptr<Provider> NewAntigravity(const Env& env);
std::unique_ptr<Provider> NewCursor(const Env& env);
std::unique_ptr<Provider> NewKiro(const Env& env);

/// The base of the six: identity from the table.
class TableProvider : public Provider {
 public:
  TableProvider(const Env& env, std::string_view id);
  std::string ID() const override { return std::string(info_.id); }
  std::string Name() const override { return std::string(info_.name); }

 protected:
  AgentStatus DetectBinary() const;
  const AgentInfo& info_;
};

}  // namespace nv::agents
