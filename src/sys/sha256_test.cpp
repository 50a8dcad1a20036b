/*
 * Checks Sha256 and HexLower against known answers. The digest cases run through both functions,
 * so a wrong result from either one fails them; the separate HexLower test shows whether the hex
 * step is to blame.
 */
#include "sys/sha256.hpp"

#include <gtest/gtest.h>

namespace nv::sys {
namespace {

// HexLower takes characters, not a uint8_t array. The length is passed explicitly because a digest
// may contain zero bytes, which would end a C string early.
std::string Bytes(const std::array<uint8_t, 32>& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string HexDigest(std::string_view data) { return HexLower(Bytes(Sha256(data))); }

TEST(Sha256, FipsVectorsAndPaddingBoundaries) {
  // Padding adds one marker byte and an 8-byte length, so 55 + 1 + 8 = 64 fills one block exactly.
  // 119 + 1 + 8 = 128 does the same for two blocks, and 120 spills into a third.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55 bytes leave room for the length in one block, 56 need a second; 64 and 120 end on a block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(HexDigest(input), want) << "length " << input.size();
}

TEST(HexLower, EveryNibble) {
  // The explicit 6 keeps the leading zero byte; without it the view would stop there and be empty.
  // Bytes from 0x80 up would show a sign-extension mistake where char is signed.
  EXPECT_EQ(HexLower(std::string_view("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
  EXPECT_EQ(HexLower("\x12\x34\x56\x78\x9a\xbc\xde\xf0"), "123456789abcdef0");
  EXPECT_EQ(HexLower(""), "");
}

}  // namespace
}  // namespace nv::sys
