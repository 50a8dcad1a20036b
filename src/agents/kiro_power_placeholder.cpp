// Stands in for the Kiro power download until its real implementation is merged.
#include "agents/kiro_power.hpp"

namespace nv::agents {

Status extractPower(std::string_view, const std::filesystem::path&) { return Fail("not available"); }

Status fetchPower(http::Client&, const std::string&, const std::filesystem::path&) { return Fail("not available"); }

}  // namespace nv::agents
