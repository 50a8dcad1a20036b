// Standard base64 with padding, as kubeconfig files carry certificate and key
// data, decoded leniently the way client tools read them.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace nv::kube {

/// Standard alphabet, padded.
std::string Base64Encode(std::string_view bytes);

/// Decodes the standard padded alphabet. Line breaks (CR, LF) anywhere are
/// skipped, as wrapped PEM-style data often has them; anything else out of
/// place fails with "illegal base64 data at input byte N" (N counts the
/// original text).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace nv::kube
