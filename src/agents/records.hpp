// What detection finds out about one agent, what a set-up gives back, and
// where the plugin is installed from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nv::agents {

/// One agent's state, in the member order the JSON form prints.
struct AgentStatus {
  std::string Agent;  // the provider's ID
  std::string Name;   // display name
  bool Detected = false;
  std::string Path;
  bool Installed = false;
  std::string Version;
  std::string Scope;
  std::optional<bool> Enabled;
  std::optional<bool> AutoUpdate;
  std::string Detail;
  std::string Error;  // why the plugin's state can't be read
};

/// A local checkout of the plugin repository, or (empty) the published one.
struct Source {
  std::string Dir;
  bool Local() const { return !Dir.empty(); }
};

struct Outcome {
  bool Manual = false;  // the person still has to finish the set-up in the agent
  std::vector<std::string> Notes;
};

/// One agent's set-up, as the setup command reports it.
struct SetupResult {
  std::string Agent;
  std::string Name;
  std::string Action;  // "installed", "updated", "manual" or "failed"
  std::string Version;
  std::vector<std::string> Notes;
  std::string Error;
};

}  // namespace nv::agents
