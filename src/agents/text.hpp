// Small text helpers the agent code shares.
#pragma once

#include <string>
#include <string_view>

namespace nv::agents {

bool EqualFold(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);
std::string TrimSpace(std::string_view s);

}  // namespace nv::agents
