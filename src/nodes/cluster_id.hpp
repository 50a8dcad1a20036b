// Cluster ids are UUIDs; a malformed one is refused before any request is sent.
#pragma once

#include <string_view>

namespace nv::nodes {

/// The hyphenated 36-character form, 32 hex digits, the form in braces and the
/// "urn:uuid:" form, in either letter case.
bool isUUID(std::string_view text);

}  // namespace nv::nodes
