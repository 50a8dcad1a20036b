#include "sys/random.hpp"

#include <gtest/gtest.h>

#include <set>

namespace nv::sys {
namespace {

TEST(RandomBytes, ExactLengthAndNeverTheSameTwice) {
  auto none = RandomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto bytes = RandomBytes(32);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(bytes->size(), 32u);
    seen.insert(*bytes);
  }
  EXPECT_EQ(seen.size(), 8u);
  // Larger than one getrandom call may return for the pool's sake.
  auto big = RandomBytes(1 << 20);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), size_t{1} << 20);
  EXPECT_NE(big->find_first_not_of('\0'), std::string::npos);
}

}  // namespace
}  // namespace nv::sys
