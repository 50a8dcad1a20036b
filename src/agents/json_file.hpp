// The agents' own JSON settings files, read and rewritten without losing what
// they hold: numbers keep their text, other members stay, a file that isn't
// valid JSON is never overwritten, and a rewrite is never seen half done.
#pragma once

#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The file's top-level object; a missing or blank file is an empty object.
Result<doc::Map> readJSONObject(const std::string& path);

/// Replaces the file (through a symbolic link, keeping its mode; new ones 0644)
/// with `object`, members sorted, indented by two, &<> as they are.
Status writeJSONObject(const std::string& path, const doc::Map& object);

/// Writes `content` to `path` (0644, parents 0755), replacing what was there.
Status writeFile(const std::string& path, std::string_view content);

}  // namespace nv::agents
