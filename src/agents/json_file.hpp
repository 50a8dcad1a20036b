// The agents' own JSON settings files, read and rewritten without losing what
// they hold: numbers keep their text, other members stay, a file that isn't
// valid JSON is never overwritten, a rewrite is never seen half done, and a
// save the agent makes while we rewrite is merged, not lost.
#pragma once

#include <functional>
#include <string>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The file's top-level object; a missing or blank file is an empty object.
/// Only a regular file of sane size is read, as valid UTF-8.
Result<doc::Map> readJSONObject(const std::string& path);

/// Replaces the file (through a symbolic link, keeping its mode and owner; new
/// ones 0644) with `object`, members sorted, indented by two, &<> as they are.
Status writeJSONObject(const std::string& path, const doc::Map& object);

/// Reads the file's object (as readJSONObject), lets `change` edit it and
/// writes it back (as writeJSONObject). Should the agent save the file
/// meanwhile, `change` is applied again to what it saved.
Status updateJSONObject(const std::string& path, const std::function<Status(doc::Map&)>& change);

}  // namespace nv::agents
