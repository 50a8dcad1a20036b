/*
 * Runs YAML text through ParseYaml and compares the outcome, either a Value tree or the text of an
 * error. Parse and ParseError each record a test failure when parsing goes the other way, so the
 * tests only state what they expect. They go from single scalars through block and flow structure,
 * map keys and aliases to error messages, and end with the limits on alias expansion and nesting
 * depth. The tests share no state, so each can run alone.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "doc/yaml.hpp"

namespace nv::doc {
namespace {

// A failed parse is recorded with EXPECT, which does not stop the test, and a null Value is
// returned in its place. A caller's check for null cannot reveal the failure by itself; the EXPECT
// here does.
Value Parse(std::string_view text) {
  auto v = ParseYaml(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text());
  return v ? std::move(*v) : Value();
}

// Returns an empty string when the text parses after all, so error() is never called on a result
// that holds a value.
std::string ParseError(std::string_view text) {
  auto v = ParseYaml(text);
  EXPECT_FALSE(v.has_value()) << text;
  return v ? std::string() : v.error().text();
}

// The value of `text` as the value of a one-key map.
Value ScalarOf(const std::string& text) {
  // The text goes in unescaped, so quotes and tags in a case act as YAML syntax, and an empty text
  // gives a key with no value.
  Value doc = Parse("k: " + text + "\n");
  const Value* v = doc.find("k");
  // A string stands in for a missing key, because null is a wanted result in several cases and
  // would hide the loss.
  return v != nullptr ? *v : Value("<missing>");
}

TEST(YamlRead, ScalarsResolveByTheCoreSchema) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    Value want;
  };
  // Near misses stand beside the spellings that resolve: 0x has no digits and 1_000 has a
  // separator, so both stay strings. 9223372036854775808 is one above the int64 maximum and
  // becomes a double.
  const Case cases[] = {
      {"", Value()},
      {"~", Value()},
      {"null", Value()},
      {"Null", Value()},
      {"NULL", Value()},
      {"nULL", Value("nULL")},
      {"true", Value(true)},
      {"True", Value(true)},
      {"FALSE", Value(false)},
      {"yes", Value("yes")},  // YAML 1.1 booleans are strings in 1.2
      {"off", Value("off")},
      {"123", Value(123)},
      {"-12", Value(-12)},
      {"+12", Value(12)},
      {"0", Value(0)},
      {"0777", Value(777)},  // decimal in 1.2, not 1.1 octal
      {"0x1F", Value(31)},
      {"0o17", Value(15)},
      {"0b101", Value(5)},
      {"-9223372036854775808", Value(INT64_MIN)},
      {"9223372036854775808", Value(9223372036854775808.0)},
      {"1.5", Value(1.5)},
      {"-1.5e3", Value(-1500.0)},
      {".5", Value(0.5)},
      {"1.", Value(1.0)},
      {".inf", Value(inf)},
      {"-.Inf", Value(-inf)},
      {"+.INF", Value(inf)},
      {"1e400", Value("1e400")},  // out of range stays text
      {"1_000", Value("1_000")},
      {"0x", Value("0x")},
      {"0xZ", Value("0xZ")},
      {"12abc", Value("12abc")},
      {"1.2.3", Value("1.2.3")},
      {"2024-01-02T03:04:05Z", Value("2024-01-02T03:04:05Z")},
      {"'123'", Value("123")},
      {"\"true\"", Value("true")},
      {"''", Value("")},
      {"!!str 123", Value("123")},
      {"! 123", Value("123")},
      {"!!int \"42\"", Value(42)},
      {"!!float 1", Value(1.0)},
      {"!!float '2.5'", Value(2.5)},
      {"!!bool 'true'", Value(true)},
      {"!!null ''", Value()},
      {"!custom 7", Value(7)},
      {"!!binary aGk=", Value("aGk=")},
      {"plain text here", Value("plain text here")},
      {"\"esc\\t\\u00e9\\x41\\N\"", Value("esc\t\xC3\xA9" "A\xC2\x85")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = ScalarOf(c.text);
    // The kind is checked by itself, so the test does not depend on how == treats an integer and a
    // double of equal value.
    EXPECT_EQ(v.kind(), c.want.kind());
    EXPECT_EQ(v, c.want);
  }
  // NaN is unequal to itself, so it is tested with isnan instead of a row in the table.
  Value nan = ScalarOf(".NaN");
  EXPECT_TRUE(nan.is_double() && std::isnan(nan.as_double()));
  EXPECT_TRUE(ScalarOf("0.0").is_double());
}

TEST(YamlRead, DocumentsBlockScalarsAndFlowStyle) {
  // The block scalars cover the three chomping modes: | keeps one final line break, |- none and |+
  // all of them, so the blank line after "kept" belongs to its value.
  Value v = Parse(R"(# a comment
name: demo
list:
- a
- nested: x
  other: 2
flow: {a: [1, 2], b: "c"}
literal: |
  line 1
   indented
  line 3
stripped: |-
  no break
kept: |+
  kept

folded: >
  folded
  text
empty_map: {}
empty_list: []
---
second: document
)");
  Value want(Map{
      {"name", "demo"},
      {"list", Value(List{"a", Value(Map{{"nested", "x"}, {"other", 2}})})},
      {"flow", Value(Map{{"a", Value(List{1, 2})}, {"b", "c"}})},
      {"literal", "line 1\n indented\nline 3\n"},
      {"stripped", "no break"},
      {"kept", "kept\n\n"},
      {"folded", "folded text\n"},
      {"empty_map", Value::EmptyMap()},
      {"empty_list", Value::EmptyList()},
  });
  // The second document's key is absent from the wanted map, since only the first document is
  // read.
  EXPECT_EQ(v, want);
  EXPECT_EQ(v.as_map().begin()->key.view(), "name");  // document order kept
  EXPECT_TRUE(Parse("").is_null());
  // A default string_view has a null data pointer, unlike the empty literal above.
  EXPECT_TRUE(Parse(std::string_view()).is_null());
  EXPECT_TRUE(Parse("# only a comment\n").is_null());
  EXPECT_TRUE(Parse("---\n...\n").is_null());
  EXPECT_EQ(Parse("- 1\n- two\n"), Value(List{1, "two"}));
  EXPECT_EQ(Parse("just text"), Value("just text"));
}

TEST(YamlRead, KeysBecomeText) {
  // A key's own spelling is lost when it resolves to another type: ~ becomes "null" and 0x10
  // becomes "16".
  Value v = Parse("1: int\ntrue: bool\n~: tilde\n1.5: float\n0x10: hex\n'quoted': q\n");
  // Only the first element names std::pair; it fixes the type that the bare braces after it are
  // converted to.
  for (auto [key, value] : {std::pair{"1", "int"}, {"true", "bool"}, {"null", "tilde"}, {"1.5", "float"},
                            {"16", "hex"}, {"quoted", "q"}}) {
    // ASSERT leaves the test here, since the next line dereferences the pointer.
    ASSERT_NE(v.find(key), nullptr) << key;
    EXPECT_EQ(*v.find(key), Value(value));
  }
  Value dup = Parse("a: 1\nb: 2\na: 3\n");  // last value, first position
  ASSERT_EQ(dup.size(), 2u);
  EXPECT_EQ(dup.as_map().begin()->key.view(), "a");
  EXPECT_EQ(*dup.find("a"), Value(3));
}

TEST(YamlRead, AnchorsAndAliasesAreCopied) {
  Value v = Parse(R"(base: &b
  size: 3
  tags: [x, y]
copy: *b
name: &n hello
again: *n
merged:
  <<: *b
  size: 4
)");
  Value base(Map{{"size", 3}, {"tags", Value(List{"x", "y"})}});
  EXPECT_EQ(*v.find("base"), base);
  EXPECT_EQ(*v.find("copy"), base);
  EXPECT_EQ(*v.find("again"), Value("hello"));
  // Merge keys are not expanded: "<<" stays an ordinary key.
  EXPECT_EQ(*v.find("merged"), Value(Map{{"<<", base}, {"size", 4}}));

  // Changing the copy leaves the original alone.
  v["copy"]["size"] = 9;
  EXPECT_EQ(*v.find("base")->find("size"), Value(3));
}

TEST(YamlRead, ErrorsSayWhere) {
  struct Case {
    std::string yaml;
    std::string message;
  };
  // Lines and columns count from 1, while the byte offset in the last case counts from 0: four
  // bytes come before \xFF. For a tagged scalar the column is that of the tag, not of the text
  // after it.
  const Case cases[] = {
      {"a: [1, 2\n", "yaml: line 2, column 1: did not find expected ',' or ']' (while parsing a flow "
                     "sequence at line 1, column 4)"},
      {"a: b\n c: d\n", "yaml: line 2, column 3: mapping values are not allowed in this context"},
      {"a: 1\n- b\n", "yaml: line 2, column 1: did not find expected key (while parsing a block mapping "
                      "at line 1, column 1)"},
      {"a: *nope\n", "yaml: line 1, column 4: unknown anchor 'nope' referenced"},
      {"a: !!int abc\n", "yaml: line 1, column 4: cannot read \"abc\" as !!int"},
      {"a: !!bool yes\n", "yaml: line 1, column 4: cannot read \"yes\" as !!bool"},
      {"a: !!float x1\n", "yaml: line 1, column 4: cannot read \"x1\" as !!float"},
      {"? [1]\n: 2\n", "yaml: line 1, column 3: a map key must be a scalar, not a sequence"},
      {"x: &a {k: v}\n*a : 1\n", "yaml: line 2, column 1: a map key must be a scalar, not an alias to a mapping"},
      {"a: \"\xFF\"\n", "yaml: invalid leading UTF-8 octet #xFF at byte offset 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(ParseError(c.yaml), c.message);
  }
}

// Each list holds ten aliases to the one before, so the leaves grow tenfold per letter: 10 for a,
// 100 for b, and 1,000,000,000 for i, from a text of well under a kilobyte.
TEST(YamlRead, AliasExpansionIsCapped) {
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [*" + prev;
    // Nine more aliases join the one written above, which makes ten.
    for (int i = 0; i < 9; ++i) laughs += ", *" + prev;
    laughs += "]\n";
  }
  EXPECT_NE(ParseError(laughs).find("aliases expand to more than 1000000 nodes"), std::string::npos);
}

TEST(YamlRead, DepthIsLimited) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Value deep = Parse(nested(10000));
  EXPECT_TRUE(deep.is_list());
  // One bracket past the accepted depth fails, and the column is that of the first bracket over
  // the limit. The far deeper input below must stop at the same place.
  EXPECT_EQ(ParseError(nested(10001)), "yaml: line 1, column 10001: exceeded max depth of 10000");
  EXPECT_EQ(ParseError(nested(100000)), "yaml: line 1, column 10001: exceeded max depth of 10000");
}

}  // namespace
}  // namespace nv::doc
