// Names of archive entries as slash-separated paths, whatever the system's
// separator: an archive made anywhere names its members this way.
#pragma once

#include <string>
#include <string_view>

namespace nv::archive {

/// The shortest path naming the same place, by purely lexical steps (as Go's
/// path.Clean): repeated slashes and "." elements go, ".." takes back the element
/// before it (at the root it stays the root; a relative path keeps leading ".."),
/// no trailing slash; "" becomes ".".
std::string CleanSlashPath(std::string_view path);

/// True when `path` is a plain relative path: not empty, not absolute, and no
/// element empty, "." or "..". Such a path joined to a directory stays inside it.
bool IsPlainRelativePath(std::string_view path);

}  // namespace nv::archive
