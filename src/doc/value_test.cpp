#include "doc/value.hpp"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace nv::doc {
namespace {

TEST(Value, StringsInlineAndOnHeapKeepTheirBytes) {
  for (std::string s : {std::string(), std::string("short"), std::string(14, 'x'), std::string(15, 'y'),
                        std::string("with\0nul", 8), std::string(1000, 'z')}) {
    Value v(s);
    Value copy = v;
    Value moved = std::move(copy);
    EXPECT_EQ(v.as_string(), s);
    EXPECT_EQ(moved.as_string(), s);
    EXPECT_TRUE(copy.is_null());
  }
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value::NumberText("2.50"), Value(2.5));
  EXPECT_FALSE(Value(1) == Value("1"));
  EXPECT_FALSE(Value(true) == Value(1));
  EXPECT_EQ(Value::NumberText("-12").as_int(), -12);
}

TEST(Value, MapsKeepInsertionOrderAndCompareIgnoringIt) {
  Value m;
  m["b"] = 1;
  m["a"] = "x";
  m["b"] = 2;  // replaces, keeps position
  ASSERT_TRUE(m.is_map());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.as_map().begin()->key.view(), "b");
  EXPECT_EQ(*m.find("b"), Value(2));
  Value other(Map{{"a", "x"}, {"b", 2}});
  EXPECT_EQ(m, other);
  other["c"] = nullptr;
  EXPECT_FALSE(m == other);
}

TEST(Value, MoveAssignFromOwnChildIsSafe) {
  Value v;
  v["inner"]["deep"] = std::string(40, 'q');
  v = std::move(*v.find("inner"));
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.find("deep")->as_string(), std::string(40, 'q'));
}

TEST(Value, AsIntClampsDoublesOutsideTheRange) {
  EXPECT_EQ(Value(2.9).as_int(), 2);
  EXPECT_EQ(Value(-2.9).as_int(), -2);
  EXPECT_EQ(Value(1e300).as_int(), INT64_MAX);
  EXPECT_EQ(Value(-1e300).as_int(), INT64_MIN);
  EXPECT_EQ(Value(std::nan("")).as_int(), 0);
  EXPECT_EQ(Value::NumberText("1e30").as_int(), INT64_MAX);
}

}  // namespace
}  // namespace nv::doc
