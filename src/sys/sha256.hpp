// SHA-256, small and self-contained: the token cache key and PKCE need it on
// paths (a cached get-token) that must not load a crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nv::sys {

std::array<uint8_t, 32> Sha256(std::string_view data);
std::string HexLower(std::string_view bytes);

}  // namespace nv::sys
