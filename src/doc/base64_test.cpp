/*
 * Pins both encoders to known texts and checks that the decoder reverses the standard form and
 * reports the exact offset of bad input.
 */
#include "doc/base64.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace nv::doc {
namespace {

TEST(Base64, StandardPaddedAlphabet) {
  struct Case {
    // The last input contains a NUL byte, so its length is given explicitly; a view made from the
    // bare literal would stop there.
    std::string_view bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string_view("\xff\xfe\x00?", 4), "//4APw=="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    auto back = Base64Decode(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
  EXPECT_EQ(Base64Decode("Zm\r\n9v").value_or("?"), "foo");
  // The offset is that of the first character that cannot stand where it is. In "Zg==Zg==" that is
  // byte 2, because padding may only end the text.
  struct Bad {
    std::string_view text, message;
  } bad[] = {
      {"Zm9", "illegal base64 data at input byte 3"},
      {"Zm-v", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 2"},
      {"Zm=v", "illegal base64 data at input byte 2"},
  };
  for (const Bad& b : bad) {
    auto r = Base64Decode(b.text);
    ASSERT_FALSE(r.has_value()) << b.text;
    EXPECT_EQ(r.error().text(), b.message);
  }
}

TEST(Base64URL, UrlAlphabetWithoutPadding) {
  // The bytes fb ff split into 62, 63 and 60, which covers both characters that differ from the
  // standard alphabet.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8"},
      {std::string_view("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(Base64URL(input), want) << input;
}

}  // namespace
}  // namespace nv::doc
