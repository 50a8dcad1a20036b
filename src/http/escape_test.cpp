// Expected values are what Go's url.PathEscape and url.QueryEscape return.
#include "http/escape.hpp"

#include <gtest/gtest.h>

namespace nv::http {
namespace {

TEST(Escape, PathAndQueryFormsDifferWhereGoDiffers) {
  struct Case {
    std::string_view in, path, query;
  };
  // Each byte is escaped by itself, so the two UTF-8 bytes C3 BC come out as %C3%BC. The last
  // input gives its length, 3, because it starts with a NUL that would otherwise end the view at
  // once.
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b", "a+b"},
      {"$&+:=@", "$&+:=@", "%24%26%2B%3A%3D%40"},
      {"/?#%", "%2F%3F%23%25", "%2F%3F%23%25"},
      {",;!*'()[]", "%2C%3B%21%2A%27%28%29%5B%5D", "%2C%3B%21%2A%27%28%29%5B%5D"},
      {"\xc3\xbc", "%C3%BC", "%C3%BC"},
      {std::string_view("\x00\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(PathEscape(c.in), c.path);
    EXPECT_EQ(QueryEscape(c.in), c.query);
  }
}

TEST(Escape, DotSegmentsStayOneOpaqueSegment) {
  struct Case {
    std::string_view in, path;
  };
  // Only a segment that is exactly one or two dots is special. In "../x" the slash alone is
  // escaped, since a dot is unreserved.
  const Case cases[] = {
      {".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}, {"a..", "a.."}, {"../x", "..%2Fx"}, {".a", ".a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(PathEscape(c.in), c.path);
  }
}

}  // namespace
}  // namespace nv::http
