/*
 * Checks the JSON and short text forms of a double in two ways. A table compares exact strings,
 * which fixes the layout and the points where each form turns to an exponent. A second test parses
 * the text back and compares doubles, which checks precision whatever the layout.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "doc/json.hpp"

namespace nv::doc {
namespace {

struct NumberCase {
  double value;
  const char* json;   // Go's encoding/json
  const char* short_;  // Go's strconv.FormatFloat(v, 'g', -1, 64)
};

TEST(NumberFormat, MatchesGoForms) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rows sit on both sides of each switch. The JSON form uses an exponent below 1e-6 and from
  // 1e21, the short form below 1e-4 and from 1e6, so 123456 is the same in both but 1e6 gives
  // 1000000 and 1e+06.
  const NumberCase cases[] = {
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1.0, "1", "1"},
      {-2.5, "-2.5", "-2.5"},
      {0.1, "0.1", "0.1"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-05"},
      {1e-6, "0.000001", "1e-06"},
      {1.234e-6, "0.000001234", "1.234e-06"},
      {1e-7, "1e-7", "1e-07"},
      {1.5e-10, "1.5e-10", "1.5e-10"},
      {5e-324, "5e-324", "5e-324"},
      {123456, "123456", "123456"},
      {1e6, "1000000", "1e+06"},
      {1234567, "1234567", "1.234567e+06"},
      {1.7e9, "1700000000", "1.7e+09"},
      {123456789012345678.0, "123456789012345680", "1.2345678901234568e+17"},
      {18446744073709551616.0, "18446744073709552000", "1.8446744073709552e+19"},
      {1e20, "100000000000000000000", "1e+20"},
      {1e21, "1e+21", "1e+21"},
      {-1.5e300, "-1.5e+300", "-1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {inf, "+Inf", "+Inf"},
      {-inf, "-Inf", "-Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string json = "x", short_form = "x";  // appends, never replaces
    AppendJsonNumber(json, c.value);
    AppendShortNumber(short_form, c.value);
    EXPECT_EQ(json, std::string("x") + c.json);
    EXPECT_EQ(short_form, std::string("x") + c.short_);
  }
  std::string nan;
  AppendShortNumber(nan, std::nan(""));
  EXPECT_EQ(nan, "NaN");
}

// The end pointer is checked too, since from_chars stops quietly at the first character it cannot
// use.
double Read(const std::string& s) {
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
  return d;
}

TEST(NumberFormat, ShortestDigitsReadBack) {
  // Equality is exact: 0.1 + 0.2 needs all 17 digits of 0.30000000000000004, while the smallest
  // subnormal needs just one.
  for (double d : {0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e-8, 6.02214076e23, 4.9406564584124654e-324, 1e23}) {
    std::string json, short_form;
    AppendJsonNumber(json, d);
    AppendShortNumber(short_form, d);
    EXPECT_EQ(Read(json), d) << json;
    EXPECT_EQ(Read(short_form), d) << short_form;
  }
}

}  // namespace
}  // namespace nv::doc
