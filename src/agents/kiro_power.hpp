// The Kiro agent's "power": the plugin's manifest, its MCP settings and its
// skills, unpacked from the plugin repository's archive as GitHub serves it
// (a gzip-compressed tar whose every entry sits under one top directory).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The most of a downloaded archive that is read: the power is a few hundred KiB,
/// and a body past this is refused rather than unpacked.
inline constexpr uint64_t kMaxPowerArchive = uint64_t{64} << 20;

/// How much an archive may unpack to: far above a real power, far below a full
/// disk (a small download can expand a thousandfold, and a sparse entry more).
struct PowerLimits {
  /// Bytes of file data written, all entries together.
  uint64_t bytes = uint64_t{64} << 20;
  /// Entries read, whether taken or not.
  uint64_t entries = 10'000;
};

/// Unpacks the power from `gzip_tar` (the whole gzip-compressed tar body) into `dir` (which exists).
Status extractPower(std::string_view gzip_tar, const std::filesystem::path& dir, const PowerLimits& limits = {});
/// GETs `url` with `client` (a request time-out of 120 s in all), and replaces `target` with the power.
Status fetchPower(http::Client& client, const std::string& url, const std::filesystem::path& target);

}  // namespace nv::agents
