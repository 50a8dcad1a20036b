// Docker's own configuration file (~/.docker/config.json): we own only some
// entries of `credHelpers`, so the file is read whole and written back with
// every other member exactly as Docker (or the user) left it.
#pragma once

#include <filesystem>
#include <string>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::docker {

struct DockerConfig {
  doc::Map Auths;        // "auths": Docker's stored credentials, carried through unchanged
  doc::Map CredHelpers;  // "credHelpers": registry host → helper name (string values only)
  doc::Map Other;        // every other top-level member
};

/// The file decoded; a missing file is an empty record. A file that is not a JSON
/// object, an "auths" that is not an object or a "credHelpers" value that is not a
/// string fails.
Result<DockerConfig> readDockerConfig(const std::filesystem::path& path);

/// The file's text: one object with "auths" and "credHelpers" when non-empty and
/// every other member, keys sorted at every level, one tab per level, a final line feed.
Result<std::string> EncodeDockerConfig(const DockerConfig& config);

/// Writes EncodeDockerConfig's text by atomic replacement: a symbolic link is
/// followed, an existing file keeps its mode, a new one is created 0600.
Status writeDockerConfig(const std::filesystem::path& path, const DockerConfig& config);

}  // namespace nv::docker
