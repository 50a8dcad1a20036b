// Which of the detected agents a set-up covers.
#pragma once

#include <string>
#include <vector>

#include "agents/records.hpp"
#include "result/error.hpp"

namespace nv::agents {

struct Selection {
  std::vector<AgentStatus> statuses;
  std::string notice;  // for the person, when the choice was made for them
};

/// `client` when given; else only the calling agent when it is detected; else
/// every detected agent (possibly none).
Result<Selection> Select(const std::vector<AgentStatus>& statuses, const std::string& client,
                         const std::string& calling);

}  // namespace nv::agents
