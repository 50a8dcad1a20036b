// Base64: the standard padded form kubeconfig files carry certificate and key
// data in (decoded leniently, the way client tools read it), and the unpadded
// URL form of PKCE verifiers and challenges.
#pragma once

#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::doc {

/// Standard alphabet, padded.
std::string Base64Encode(std::string_view bytes);
/// URL alphabet ('-' and '_'), no padding.
std::string Base64URL(std::string_view bytes);

/// Decodes the standard padded alphabet. Line breaks (CR, LF) anywhere are
/// skipped, as wrapped PEM-style data often has them; anything else out of
/// place fails with "illegal base64 data at input byte N" (N counts the
/// original text).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace nv::doc
