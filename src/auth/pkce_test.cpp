// The PKCE challenge is the base64url SHA-256 of the verifier.
#include <gtest/gtest.h>

#include "doc/base64.hpp"
#include "sys/sha256.hpp"

namespace nv::auth {
namespace {

std::string Bytes(const std::array<uint8_t, 32>& digest) {
  // The size is passed explicitly because a digest may contain zero bytes, which would otherwise
  // end the string early.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

TEST(Sha256, PkceExampleOfRfc7636) {
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                  22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
  // 32 octets encode to 43 characters, with no "=" padding.
  std::string verifier = doc::Base64URL(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  // The hash runs over the verifier's 43 ASCII characters, not the 32 octets behind them, and the
  // raw digest is encoded, not its hex text.
  EXPECT_EQ(doc::Base64URL(Bytes(sys::Sha256(verifier))), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
}  // namespace nv::auth
