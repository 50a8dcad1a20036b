/*
 * Pins the flag value parsers, formatters and CSV record functions to exact results and exact
 * error texts, so a reworded message fails as surely as a wrong number. Most tests walk a table of
 * cases, and inside the tables for parsers a result is asserted to be a success or an error before
 * its value or its error is read. Durations and floats have separate tables for reading and for
 * writing, while the last CSV test feeds the written record back to the reader. No state passes
 * from one test to another.
 */
#include "cli/flag_value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nv::cli {
namespace {

using std::chrono::nanoseconds;

// The two limits are the delicate rows. The lowest int64_t has a magnitude one above the highest,
// so a parser that built the number as a positive int64_t and then negated it would overflow on
// the last row.
TEST(GoInt, ParsesLikeStrconvParseIntBaseZero) {
  struct Case {
    std::string_view in;
    int64_t want;
  };
  // A prefix picks the base: "017" is octal, 1*8 + 7 = 15, and "0b101" is 4 + 1 = 5. An underscore
  // may also stand right after a prefix, as in "0x_ff".
  for (const Case& c : std::initializer_list<Case>{
           {"0", 0}, {"42", 42}, {"-42", -42}, {"+7", 7}, {"0x1F", 31}, {"0X1f", 31}, {"0o17", 15},
           {"017", 15}, {"0b101", 5}, {"1_000", 1000}, {"0x_ff", 255},
           {"9223372036854775807", std::numeric_limits<int64_t>::max()},
           {"-9223372036854775808", std::numeric_limits<int64_t>::min()}}) {
    // A failed ASSERT leaves the whole test, so the trace is what tells which row stopped it.
    SCOPED_TRACE(c.in);
    auto got = ParseGoInt(c.in);
    // Must come before the dereference below, since an error result holds no number to compare.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(GoInt, RejectsWithStrconvMessages) {
  struct Case {
    std::string_view in, message;
  };
  // "08" fails because the leading zero selects base 8, which has no digit 8. The last row is out
  // of range rather than bad syntax: its twenty nines already exceed 64 bits before the "x" is
  // reached. Messages quote the input as typed, leading blank and sign included.
  for (const Case& c : std::initializer_list<Case>{
           {"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
           {"x", R"(strconv.ParseInt: parsing "x": invalid syntax)"},
           {"+", R"(strconv.ParseInt: parsing "+": invalid syntax)"},
           {"1.5", R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
           {"08", R"(strconv.ParseInt: parsing "08": invalid syntax)"},
           {"0x", R"(strconv.ParseInt: parsing "0x": invalid syntax)"},
           {"1__0", R"(strconv.ParseInt: parsing "1__0": invalid syntax)"},
           {"_1", R"(strconv.ParseInt: parsing "_1": invalid syntax)"},
           {" 1", R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
           {"9223372036854775808", R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
           {"-9223372036854775809", R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
           {"99999999999999999999x", R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"}}) {
    SCOPED_TRACE(c.in);
    auto got = ParseGoInt(c.in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.message);
  }
}

TEST(GoFloat, ParsesLikeStrconvParseFloat) {
  struct Case {
    std::string_view in;
    double want;
  };
  // "0x1.8p1" is 1.5 * 2 = 3. "1e-400" is too small for a double and still succeeds as 0, unlike
  // the overflow at the end of this test.
  for (const Case& c : std::initializer_list<Case>{{"1.5", 1.5},     {"-2", -2},          {"+.5", 0.5},
                                                   {"5.", 5},        {"1e3", 1000},       {"1E-2", 0.01},
                                                   {"0x1.8p1", 3},   {"1_000.5", 1000.5}, {"1e-400", 0}}) {
    SCOPED_TRACE(c.in);
    auto got = ParseGoFloat(c.in);
    ASSERT_TRUE(got) << got.error().text();
    // Exact equality is intended: the parser has to land on the same double the compiler picks for
    // the literal, so "1E-2" may not be off by even the last bit.
    EXPECT_EQ(*got, c.want);
  }
  // These stand outside the table because NaN equals nothing, itself included, so a comparison
  // with EXPECT_EQ could not pass for it.
  EXPECT_TRUE(std::isinf(*ParseGoFloat("-Inf")) && *ParseGoFloat("-Inf") < 0);
  EXPECT_TRUE(std::isinf(*ParseGoFloat("+infinity")));
  EXPECT_TRUE(std::isnan(*ParseGoFloat("NaN")));

  // "1e" lacks exponent digits, and "0x1.8" is refused because the hex form needs its p exponent.
  for (std::string_view bad : {"", "abc", "1e", ".", "0x1.8", "1,5", "--1", "1__0"}) {
    SCOPED_TRACE(bad);
    auto got = ParseGoFloat(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "strconv.ParseFloat: parsing " + Quote(bad) + ": invalid syntax");
  }
  // Well-formed text whose value is too large gets the range message instead of the syntax one.
  EXPECT_EQ(ParseGoFloat("1e400").error().text(), R"(strconv.ParseFloat: parsing "1e400": value out of range)");
}

// "tRUE" among the refused words rules out a comparison that ignores case, and "2" rules out
// taking any nonzero number as true.
TEST(GoBool, AcceptsExactlyStrconvSpellings) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseGoBool(t)) << t;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseGoBool(f)) << f;
  for (std::string_view bad : {"", "yes", "tRUE", "2"}) {
    auto got = ParseGoBool(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().text(), "strconv.ParseBool: parsing " + Quote(bad) + ": invalid syntax");
  }
}

TEST(GoDuration, ParsesLikeTimeParseDuration) {
  using namespace std::chrono_literals;
  struct Case {
    std::string_view in;
    nanoseconds want;
  };
  // The two escaped rows are both "1µs": the first uses the micro sign U+00B5, the second the
  // Greek letter mu U+03BC. The final row is the highest nanosecond count, 2^63 - 1, spread over
  // hours, minutes and seconds.
  for (const Case& c : std::initializer_list<Case>{{"0", 0ns},
                                                   {"-0", 0ns},
                                                   {"300ms", 300ms},
                                                   {"1.5h", 90min},
                                                   {"2h45m", 165min},
                                                   {"-1m30s", -90s},
                                                   {"+5s", 5s},
                                                   {"1us", 1us},
                                                   {"1\xC2\xB5s", 1us},
                                                   {"1\xCE\xBCs", 1us},
                                                   {"10ns", 10ns},
                                                   {".5s", 500ms},
                                                   {"1.s", 1s},
                                                   {"1h1m1.000000001s", 3661s + 1ns},
                                                   {"2562047h47m16.854775807s", nanoseconds::max()}}) {
    SCOPED_TRACE(c.in);
    auto got = ParseGoDuration(c.in);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(GoDuration, RejectsWithTimeMessages) {
  struct Case {
    std::string_view in, message;
  };
  // Each stage has its own text: no number, a number without a unit, and a unit that is not known.
  // The blank in "1 s" counts as part of the unit, hence " s" in the message. Overflow has no
  // range message here: one nanosecond above the maximum is reported as an invalid duration.
  for (const Case& c : std::initializer_list<Case>{
           {"", R"(time: invalid duration "")"},
           {"x", R"(time: invalid duration "x")"},
           {"-", R"(time: invalid duration "-")"},
           {".s", R"(time: invalid duration ".s")"},
           {"5", R"(time: missing unit in duration "5")"},
           {"1h5", R"(time: missing unit in duration "1h5")"},
           {"3d", R"(time: unknown unit "d" in duration "3d")"},
           {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
           {"2562047h47m16.854775808s", R"(time: invalid duration "2562047h47m16.854775808s")"},
           {"9999999999999999999h", R"(time: invalid duration "9999999999999999999h")"}}) {
    SCOPED_TRACE(c.in);
    auto got = ParseGoDuration(c.in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.message);
  }
}

TEST(GoDuration, FormatsLikeDurationString) {
  using namespace std::chrono_literals;
  struct Case {
    nanoseconds in;
    std::string_view want;
  };
  // Below one second a single unit is used, with a fraction if needed. From one second up the
  // smaller parts are kept even when zero, so 3min gives "3m0s". The minimum is the hard row: its
  // magnitude, 2^63, does not fit in nanoseconds, so negating it there would overflow.
  for (const Case& c : std::initializer_list<Case>{{0ns, "0s"},
                                                   {1ns, "1ns"},
                                                   {1500ns, "1.5\xC2\xB5s"},
                                                   {300ms, "300ms"},
                                                   {1500ms, "1.5s"},
                                                   {3min, "3m0s"},
                                                   {90s, "1m30s"},
                                                   {1h, "1h0m0s"},
                                                   {-90s, "-1m30s"},
                                                   {3661s + 1ns, "1h1m1.000000001s"},
                                                   {nanoseconds::min(), "-2562047h47m16.854775808s"}}) {
    EXPECT_EQ(FormatGoDuration(c.in), c.want);
  }
}

TEST(GoFloat, FormatsLikeFormatFloatShortest) {
  struct Case {
    double in;
    std::string_view want;
  };
  // 123456 stays plain while 1e6 is the first value in exponent form. Exponents have at least two
  // digits, as in "1e-05", and take three when they need them. 0.1 + 0.2 needs all 17 digits to
  // read back as the same double.
  for (const Case& c : std::initializer_list<Case>{{0, "0"},
                                                   {1, "1"},
                                                   {0.5, "0.5"},
                                                   {-2.25, "-2.25"},
                                                   {123456, "123456"},
                                                   {1e6, "1e+06"},
                                                   {1234567, "1.234567e+06"},
                                                   {0.0001, "0.0001"},
                                                   {0.00001, "1e-05"},
                                                   {0.1 + 0.2, "0.30000000000000004"},
                                                   {1e21, "1e+21"},
                                                   {1e-100, "1e-100"},
                                                   {std::numeric_limits<double>::infinity(), "+Inf"}}) {
    EXPECT_EQ(FormatGoFloat(c.in), c.want) << c.in;
  }
}

TEST(Csv, ReadsOneRecordWithQuotes) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view in;
    V want;
  };
  // Empty text is a record with no fields, but a pair of quotes is one empty field. A trailing
  // comma opens another empty field, and blanks around a value belong to it.
  for (const Case& c : std::initializer_list<Case>{{"", V{}},
                                                   {"a", V{"a"}},
                                                   {"a,b", V{"a", "b"}},
                                                   {"a,", V{"a", ""}},
                                                   {",", V{"", ""}},
                                                   {" a , b", V{" a ", " b"}},
                                                   {R"("x,y",z)", V{"x,y", "z"}},
                                                   {R"("say ""hi""")", V{R"(say "hi")"}},
                                                   {R"("")", V{""}}}) {
    SCOPED_TRACE(c.in);
    auto got = ReadCsvRecord(c.in);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  // Columns count from 1, so the stray quote in a"b is at 2. An unclosed quote is reported just
  // past the end: column 4 for three characters.
  EXPECT_EQ(ReadCsvRecord(R"(a"b)").error().text(), R"(parse error on line 1, column 2: bare " in non-quoted-field)");
  EXPECT_EQ(ReadCsvRecord(R"("ab)").error().text(),
            R"(parse error on line 1, column 4: extraneous or missing " in quoted-field)");
  EXPECT_EQ(ReadCsvRecord(R"("a"b)").error().text(),
            R"(parse error on line 1, column 4: extraneous or missing " in quoted-field)");
}

TEST(Csv, WritesWhatItReadsBack) {
  // Each field tests one quoting rule: a comma, a quote and a leading blank force quotes, an empty
  // field stays bare, and the backslash with a dot is quoted although it holds none of those.
  // Inner quotes are doubled.
  std::vector<std::string> fields{"plain", "with,comma", R"(with "quote")", " lead", "", "\\."};
  std::string text = WriteCsvRecord(fields);
  EXPECT_EQ(text, R"(plain,"with,comma","with ""quote"""," lead",,"\.")");
  auto back = ReadCsvRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, fields);
}

}  // namespace
}  // namespace nv::cli
