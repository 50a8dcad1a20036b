/*
 * Checks the canonical spelling of names, then takes one header list through adding, replacing and
 * deleting to show that lookups ignore case and keep order.
 */
#include "http/headers.hpp"

#include <gtest/gtest.h>

namespace nv::http {
namespace {

TEST(Headers, NamesAreCanonicalAndMatchedInAnyCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"content-type", "Content-Type"}, {"X-REQUEST-ID", "X-Request-Id"}, {"www-authenticate", "Www-Authenticate"},
      {"x", "X"},                       {"bad name", "bad name"},        {"x-1-y", "X-1-Y"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.out) << c.in;

  Headers h;
  h.Add("accept", "a");
  h.Add("X-Trace", "1");
  h.Add("ACCEPT", "b");
  EXPECT_EQ(h.Get("Accept"), "a");
  EXPECT_EQ(h.Values("accept"), (std::vector<std::string>{"a", "b"}));
  h.Set("Accept", "c");  // replaces both, where the first stood
  // Three entries become two: the second "accept" value is gone and X-Trace now follows directly
  // behind the first.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.begin()->name, "Accept");
  EXPECT_EQ(h.begin()->value, "c");
  h.Del("x-trace");
  EXPECT_FALSE(h.Has("X-Trace"));
  EXPECT_EQ(h.Get("X-Trace"), "");
  EXPECT_EQ(h.size(), 1u);
}

}  // namespace
}  // namespace nv::http
