// src/agents/kiro_power.hpp
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "result/error.hpp"

namespace nv::agents {
Status extractPower(std::string_view gzip_tar, const std::filesystem::path& dir);
/// GETs `url` with `client` (120 s in all) and replaces `target` with the power.
Status fetchPower(http::Client& client, const std::string& url, const std::filesystem::path& target);
}
