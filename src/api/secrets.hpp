// Hiding secrets in what the verbose log shows. Request and response bodies
// carry client secrets and passwords in members named after them; the log
// gets a copy with those values replaced, the exchange keeps the real ones.
#pragma once

#include <string>
#include <string_view>

#include "doc/value.hpp"

namespace nv::api {

/// What a hidden value shows.
inline constexpr std::string_view kHidden = "**HIDDEN**";

/// True when `key`, lower-cased, contains "secret" or "password".
bool IsSecretKey(std::string_view key);

/// A copy of `v` in which every map member at any depth whose key is a secret
/// key (IsSecretKey) holds "**HIDDEN**" in place of its value, whatever that
/// value was. Walks with its own stack: documents may be 10,000 levels deep.
doc::Value HideSecretMembers(const doc::Value& v);

/// A body as the log shows it. A JSON object or list with secret members comes
/// back re-encoded with them hidden (members in their order, numbers as
/// written; indented by two spaces when the text spanned lines, else compact).
/// Any other text, and JSON without secret members, comes back unchanged. JSON
/// nested deeper than the reader allows cannot be checked, so it is not shown.
std::string HideSecretsInJsonText(std::string_view body);

/// A multipart/form-data body as the log shows it: each part's content passes
/// through HideSecretsInJsonText, headers and boundaries stay. `content_type` is
/// the request's Content-Type, which names the boundary; a body whose parts
/// cannot be found under it is not shown at all.
std::string HideSecretsInForm(std::string_view body, std::string_view content_type);

}  // namespace nv::api
