#include "result/error.hpp"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(Quote, EscapesLikeGoAndKeepsOnlyPrintableText) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\a\b\f\v", R"("\n\r\t\a\b\f\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"héllo wörld ✓ 😀", "\"héllo wörld ✓ 😀\""},
      // Unprintable code points are escaped by code point, not shown raw.
      {"\xC2\x85", R"("\u0085")"},          // NEL, a C1 control
      {"\xC2\x9B" "31m", R"("\u009b31m")"},  // CSI, the one-byte escape sequence opener
      {"a\xC2\xA0" "b", R"("a\u00a0b")"},    // no-break space
      {"\xE2\x80\xA8", R"("\u2028")"},       // line separator
      {"\xE2\x80\xAE" "abc", R"("\u202eabc")"},
      {"\xEF\xBB\xBF" "x", R"("\ufeffx")"},  // byte-order mark
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xEF\xBF\xBF", R"("\uffff")"},
      // Bytes that are not UTF-8 are escaped one by one.
      {"\xff", R"("\xff")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\xE2\x82", R"("\xe2\x82")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(ErrorChain, WrapsAndFindsTagsAndRecords) {
  struct Note final : ErrorRecord {
    int n = 7;
  };
  Error inner = Error::Tagged(ErrTag::Network, "connection refused");
  Error recorded = Error::WithRecord("op: failed", std::make_shared<Note>(), inner);
  Error outer = recorded.Wrap("context");
  EXPECT_EQ(outer.text(), "context: op: failed") << "a record's text leaves its cause out";
  ASSERT_NE(outer.Find<Note>(), nullptr);
  EXPECT_EQ(outer.Find<Note>()->n, 7);
  EXPECT_EQ(inner.Find<Note>(), nullptr);
  ASSERT_NE(outer.FindTag(ErrTag::Network), nullptr);
  EXPECT_EQ(outer.FindTag(ErrTag::Network)->message(), "connection refused");
}

}  // namespace
}  // namespace nv
