// SHA-256 and unpadded base64url, small and self-contained: the token cache key
// and PKCE need them on paths (a cached get-token) that must not load a crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nv::auth {

std::array<uint8_t, 32> Sha256(std::string_view data);
std::string Base64URL(std::string_view bytes);  // no padding
std::string HexLower(std::string_view bytes);

}  // namespace nv::auth
