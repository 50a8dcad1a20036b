/*
 * Pins the conversions at two levels. The TypedReads tests put values into a Store and read them
 * back through its typed getters, as a caller would; the GoStrconv tests call the parsers and the
 * formatter directly, where a rejected text shows as nullopt instead of a zero value.
 */
#include "config/cast.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "config/store.hpp"

namespace nv::config {
namespace {

using doc::Value;

// One value is read as all five types, because the same text can differ by type: "010" is 8 as an
// integer but 10 as a float, and "1.5e3" is 1500 as a float but 0 as an integer. A new row gives
// its expectations in the order of the struct's fields.
TEST(TypedReads, ConvertLikeGoCast) {
  struct Case {
    const char* name;
    Value v;
    std::string str;
    bool b;
    int64_t i;
    double f;
    std::vector<std::string> slice;
  } cases[] = {
      {"string 1", "1", "1", true, 1, 1, {"1"}},
      {"string t", "t", "t", true, 0, 0, {"t"}},
      {"string true", "true", "true", true, 0, 0, {"true"}},
      {"string TRUE", "TRUE", "TRUE", true, 0, 0, {"TRUE"}},
      {"string yes is not a boolean", "yes", "yes", false, 0, 0, {"yes"}},
      {"padded true is not a boolean", " true", " true", false, 0, 0, {"true"}},
      {"string 0", "0", "0", false, 0, 0, {"0"}},
      {"words split at white space", " a  b\tc\n", " a  b\tc\n", false, 0, 0, {"a", "b", "c"}},
      {"no-break space separates words", "x\u00A0y", "x\u00A0y", false, 0, 0, {"x", "y"}},
      {"empty string", "", "", false, 0, 0, {}},
      {"hex", "0x1F", "0x1F", false, 31, 0, {"0x1F"}},
      {"leading zero is octal", "010", "010", false, 8, 10, {"010"}},
      {"binary and underscores", "-0b1_01", "-0b1_01", false, -5, 0, {"-0b1_01"}},
      {"zero fraction dropped", "10.00", "10.00", false, 10, 10, {"10.00"}},
      {"real fraction is no integer", "10.5", "10.5", false, 0, 10.5, {"10.5"}},
      {"int64 min", "-9223372036854775808", "-9223372036854775808", false,
       std::numeric_limits<int64_t>::min(), -9223372036854775808.0, {"-9223372036854775808"}},
      {"past int64 is invalid", "9223372036854775808", "9223372036854775808", false, 0, 9223372036854775808.0,
       {"9223372036854775808"}},
      {"exponent float", "1.5e3", "1.5e3", false, 0, 1500, {"1.5e3"}},
      {"hex float", "0x1p-2", "0x1p-2", false, 0, 0.25, {"0x1p-2"}},
      {"bool true", true, "true", true, 1, 1, {"true"}},
      {"bool false", false, "false", false, 0, 0, {"false"}},
      {"int", 42, "42", true, 42, 42, {"42"}},
      {"negative double truncates", -2.7, "-2.7", true, -2, -2.7, {"-2.7"}},
      {"large double in full", 1e21, "1000000000000000000000", true, std::numeric_limits<int64_t>::min(), 1e21,
       {"1000000000000000000000"}},
      {"small double in full", 1e-7, "0.0000001", true, 0, 1e-7, {"0.0000001"}},
      {"list", doc::List{"a", 1, true, nullptr}, "", false, 0, 0, {"a", "1", "true", ""}},
      {"map", doc::Map{{"a", 1}}, "", false, 0, 0, {}},
      {"null", nullptr, "", false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each row keeps one case's value out of the next.
    Store store;
    store.Set("k", c.v);
    EXPECT_EQ(store.GetString("k"), c.str);
    EXPECT_EQ(store.GetBool("k"), c.b);
    EXPECT_EQ(store.GetInt("k"), c.i);
    EXPECT_DOUBLE_EQ(store.GetFloat("k"), c.f);
    EXPECT_EQ(store.GetStringSlice("k"), c.slice);
  }
}

// A typed read cannot show that a key is missing, since "" and 0 are also ordinary results; the
// empty optional from Get can.
TEST(TypedReads, MissingKeysGiveZeroValues) {
  Store store;
  EXPECT_EQ(store.GetString("nope"), "");
  EXPECT_FALSE(store.GetBool("nope"));
  EXPECT_EQ(store.GetInt("nope"), 0);
  EXPECT_EQ(store.GetFloat("nope"), 0);
  EXPECT_TRUE(store.GetStringSlice("nope").empty());
  EXPECT_FALSE(store.Get("nope").has_value());
}

TEST(GoStrconv, ParseBoolAcceptsExactlyGosSpellings) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseGoBool(s), true) << s;
  // An optional holding false is not equal to nullopt, so a rejected spelling would fail here
  // rather than pass as false.
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseGoBool(s), false) << s;
  for (const char* s : {"", "yes", "tRUE", "on", "2"}) EXPECT_EQ(ParseGoBool(s), std::nullopt) << s;
}

// Among the rejected texts, "08" fails because the leading 0 selects octal, which has no digit 8,
// and "0b102" because 2 is no binary digit. The two long numbers lie one past each end of int64.
TEST(GoStrconv, ParseIntRejectsWhatGoRejects) {
  for (const char* s : {"", "+", "0x", "08", "1_", "_1", "1__0", "0x_", "1e3", " 1", "9223372036854775808",
                        "-9223372036854775809", "0b102"}) {
    EXPECT_EQ(ParseGoInt(s), std::nullopt) << s;
  }
  EXPECT_EQ(ParseGoInt("+0o17"), 15);
  // An underscore may directly follow the base prefix, but digits must come after it: "0x_" is
  // rejected above.
  EXPECT_EQ(ParseGoInt("0x_1F"), 31);
  EXPECT_EQ(ParseGoInt("0"), 0);
  EXPECT_EQ(ParseGoInt("9223372036854775807"), std::numeric_limits<int64_t>::max());
}

TEST(GoStrconv, ParseFloatSpecialsAndErrors) {
  EXPECT_EQ(ParseGoFloat("+Inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseGoFloat("-infinity"), -std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*ParseGoFloat("NaN")));
  EXPECT_EQ(ParseGoFloat("1_000.5"), 1000.5);
  EXPECT_EQ(ParseGoFloat(".5"), 0.5);
  // "0x1" lacks the p exponent a hexadecimal float needs, and "1e400" is beyond the range of a
  // double, which gives nullopt and not infinity.
  for (const char* s : {"", ".", "1e", "e5", "0x1", "1e400", "+nan", "1.2.3", "1_.5", "abc"}) {
    EXPECT_EQ(ParseGoFloat(s), std::nullopt) << s;
  }
}

TEST(GoStrconv, FormatFloatPositional) {
  EXPECT_EQ(FormatGoFloat(0.1), "0.1");
  // The sign of negative zero survives, although -0.0 == 0.0.
  EXPECT_EQ(FormatGoFloat(-0.0), "-0");
  EXPECT_EQ(FormatGoFloat(123456789.0), "123456789");
  EXPECT_EQ(FormatGoFloat(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatGoFloat(std::nan("")), "NaN");
  // Only the length is checked: a number of magnitude 10^308 has 309 digits before the point, and
  // no exponent or fraction may be added.
  EXPECT_EQ(FormatGoFloat(1.7976931348623157e308).size(), 309u);
}

}  // namespace
}  // namespace nv::config
