/*
 * Compares the text ToYaml produces with exact expected strings, then parses that text with
 * ParseYaml to show that an equal Value comes back. The YamlWrite tests go through two helpers,
 * Yaml for writing and ReadBack for parsing; each records a failed expectation and returns an
 * empty result, so the test runs on. The expected strings pin layout, key order, number spelling,
 * quoting and block style byte for byte, so any change in the writer's output there has to be made
 * here too. A last test drives NaturalLess by itself, first on pairs and then as the comparator of
 * a sort.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc/yaml.hpp"

namespace nv::doc {
namespace {

// EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void.
// After a failure the empty string spares the caller from dereferencing a missing result.
std::string Yaml(const Value& v, const YamlWriteOptions& options = {}) {
  auto s = ToYaml(v, options);
  EXPECT_TRUE(s.has_value());
  return s ? *s : std::string();
}

// The error text is fetched only when parsing failed, as a successful result has no error to ask
// for. After a failure this returns Value(), which writes as "null", so a comparison with a list
// or map fails as well.
Value ReadBack(const std::string& yaml) {
  auto v = ParseYaml(yaml);
  EXPECT_TRUE(v.has_value()) << yaml << ": " << (v ? "" : v.error().text());
  return v ? std::move(*v) : Value();
}

TEST(YamlWrite, BlockLayout) {
  // The members stand out of alphabetical order, both here and in the inner map with "other"
  // before "nested", so the kept and the sorted output below must differ.
  Value v(Map{
      {"s", ""},
      {"n", nullptr},
      {"none", Value::EmptyList()},
      {"empty", Value::EmptyMap()},
      {"map", Value(Map{{"k", "v"}})},
      {"list", Value(List{"a", Value(Map{{"other", 2}, {"nested", "x"}})})},
      {"b", 1},
  });
  YamlWriteOptions kept;
  kept.sort_keys = false;
  // A map under a key is indented by two spaces, while a list under a key keeps its dashes in the
  // key's own column. A map inside a list item starts on the dash line, and its later members line
  // up two columns in.
  EXPECT_EQ(Yaml(v, kept),
            "s: \"\"\n"
            "\"n\": null\n"  // "n" is a YAML 1.1 boolean: quoted, as yaml.v2 does
            "none: []\n"
            "empty: {}\n"
            "map:\n"
            "  k: v\n"
            "list:\n"
            "- a\n"
            "- other: 2\n"
            "  nested: x\n"
            "b: 1\n");
  // Sorting is the default and reaches nested maps: "nested" now precedes "other". The key n is
  // placed by its text and not by its quoted form, so it falls between "map" and "none".
  EXPECT_EQ(Yaml(v),
            "b: 1\n"
            "empty: {}\n"
            "list:\n"
            "- a\n"
            "- nested: x\n"
            "  other: 2\n"
            "map:\n"
            "  k: v\n"
            "\"n\": null\n"  // "n" is a YAML 1.1 boolean: quoted, as yaml.v2 does
            "none: []\n"
            "s: \"\"\n");
}

TEST(YamlWrite, NestedCollectionsAndTopLevelForms) {
  Value v(Map{{"grid", Value(List{Value(List{1, 2}), Value(List{Value::EmptyMap(), Value::EmptyList()}),
                                  Value(List{Value(Map{{"a", Value(List{"x"})}, {"b", true}})})})},
              {"deep", Value(Map{{"l", Value(List{Value(Map{{"m", Value(Map{{"z", 1.5}})}})})}})}});
  // A collection inside a list item begins on the parent's dash line, giving "- - 1", and its next
  // item is indented by two. Down the "deep" branch the columns are: l at 2, its dash at 2, m at 4
  // and z at 6.
  const std::string want =
      "deep:\n"
      "  l:\n"
      "  - m:\n"
      "      z: 1.5\n"
      "grid:\n"
      "- - 1\n"
      "  - 2\n"
      "- - {}\n"
      "  - []\n"
      "- - a:\n"
      "    - x\n"
      "    b: true\n";
  EXPECT_EQ(Yaml(v), want);
  // The text has "deep" first while v was built with "grid" first, so this holds only because
  // comparing Values ignores the order of map members.
  EXPECT_EQ(ReadBack(want), v);

  EXPECT_EQ(Yaml(Value()), "null\n");
  EXPECT_EQ(Yaml(Value("text")), "text\n");
  // The quoting rule applies at the top level too: unquoted, this string would read back as a
  // boolean.
  EXPECT_EQ(Yaml(Value("true")), "\"true\"\n");
  EXPECT_EQ(Yaml(Value::EmptyMap()), "{}\n");
  EXPECT_EQ(Yaml(Value::EmptyList()), "[]\n");
  EXPECT_EQ(Yaml(Value(List{1, "a"})), "- 1\n- a\n");
  // Even without a parent key, the lines of a top-level block are indented by two spaces.
  EXPECT_EQ(Yaml(Value("two\nlines")), "|-\n  two\n  lines\n");
}

TEST(YamlWrite, NumbersFollowGoYaml) {
  const double inf = std::numeric_limits<double>::infinity();
  // Integers keep all their digits, but doubles take the shortest form and switch to an exponent
  // when large or small: 1234567.0 becomes 1.234567e+06 and 1e-5 becomes 1e-05. A whole double
  // such as 1.0 loses its point, negative zero keeps its sign, and number text is written with the
  // digits it was given.
  Value v(List{0, -42, INT64_MAX, 1.0, 0.5, 1e6, 1234567.0, 1e-5, -0.0, inf, -inf, std::nan(""), true, false,
               Value::NumberText("1.50")});
  EXPECT_EQ(Yaml(v),
            "- 0\n- -42\n- 9223372036854775807\n- 1\n- 0.5\n- 1e+06\n- 1.234567e+06\n- 1e-05\n- -0\n"
            "- .inf\n- -.inf\n- .nan\n- true\n- false\n- 1.50\n");
}

// Each string must be written in the expected form and read back unchanged,
// as a value, as a list item and as a key.
TEST(YamlWrite, StringsQuotedOnlyWhereNeeded) {
  // The written form leaves out the "k: " prefix and the final newline, which the loop adds. The
  // text is a std::string because one case holds a NUL byte, where a plain C string would end.
  struct Case {
    std::string text;
    std::string written;
  };
  // Near neighbours show where the limits lie. "a:b" stays plain but "a: b" is quoted, because a
  // colon followed by a space ends a key; likewise "a#b" is plain and "a #b" is not, because a
  // space before # starts a comment.
  const Case cases[] = {
      {"abc", "abc"},
      {"hello world", "hello world"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"-a", "-a"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"a,b [c] {d}", "a,b [c] {d}"},
      {"?x", "?x"},
      {":x", ":x"},
      {"it's", "it's"},
      {"1.2.3", "1.2.3"},
      {"v1", "v1"},
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      // Would read as another type: double quotes.
      {"", "\"\""},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"on", "\"on\""},
      {"OFF", "\"OFF\""},
      {"y", "\"y\""},
      {"N", "\"N\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"123", "\"123\""},
      {"-7", "\"-7\""},
      {"+1", "\"+1\""},
      {"0777", "\"0777\""},
      {"1.5", "\"1.5\""},
      {".5", "\".5\""},
      {"1e3", "\"1e3\""},
      {"1e400", "\"1e400\""},
      {"0x1F", "\"0x1F\""},
      {"0o17", "\"0o17\""},
      {"0b11", "\"0b11\""},
      {"1_000", "\"1_000\""},
      {"12:30", "\"12:30\""},
      {".inf", "\".inf\""},
      {"-.INF", "\"-.INF\""},
      {".NaN", "\".NaN\""},
      {"<<", "\"<<\""},
      // YAML 1.1's value key: its loaders refuse a plain "=".
      {"=", "\"=\""},
      {"2024-01-02", "\"2024-01-02\""},
      {"2024-01-02T03:04:05Z", "\"2024-01-02T03:04:05Z\""},
      {"2001-12-14 21:59:43.10 -5", "\"2001-12-14 21:59:43.10 -5\""},
      // Fine text that a plain scalar would cut or misread: single quotes.
      {"- a", "'- a'"},
      {"-", "'-'"},
      {"?", "'?'"},
      {"a: b", "'a: b'"},
      {"x:", "'x:'"},
      {"a #b", "'a #b'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"#x", "'#x'"},
      {"&x", "'&x'"},
      {"*x", "'*x'"},
      {"!x", "'!x'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {"[x", "'[x'"},
      {"{x}", "'{x}'"},
      {",x", "',x'"},
      {"'q'", "'''q'''"},
      {"\"q\"", "'\"q\"'"},
      {"---", "'---'"},
      {"...x", "'...x'"},
      // Characters that need escapes: double quotes.
      {"a\tb", "\"a\\tb\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"bell\x07", "\"bell\\x07\""},
      {"del\x7F", "\"del\\x7F\""},
      {"c1\xC2\x85", "\"c1\\N\""},
      {"ls\xE2\x80\xA8", "\"ls\\L\""},
      {"bom\xEF\xBB\xBF", "\"bom\\uFEFF\""},
      {"back\\slash \"q\"\t", "\"back\\\\slash \\\"q\\\"\\t\""},
      {"cr\r\nlf", "\"cr\\r\\nlf\""},
      {" lead\nline", "\" lead\\nline\""},
      {"trail \nline", "\"trail \\nline\""},
      {"\nfirst", "\"\\nfirst\""},
      {"\n", "\"\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Yaml(Value(Map{{"k", c.text}})), "k: " + c.written + "\n");
    // In the list, the integer after the text shows that the string does not swallow the item that
    // follows it. In the last map the text is key and value at once, so both positions must
    // survive.
    for (const Value& v : {Value(Map{{"k", c.text}}), Value(List{c.text, 1}), Value(Map{{c.text, c.text}})})
      EXPECT_EQ(ReadBack(Yaml(v)), v);
  }
}

TEST(YamlWrite, MultiLineStringsUseLiteralBlocks) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The mark after the bar records the trailing newlines: "-" for none, no mark for exactly one,
  // "+" for more. "a\n\n" therefore gets "|+", where the first newline ends the line with a and
  // the second becomes an empty line without indentation. Spaces that begin a later line are added
  // to the block's two, so "  indented" is written with four.
  const Case cases[] = {
      {"a\nb", "k: |-\n  a\n  b\n"},
      {"a\nb\n", "k: |\n  a\n  b\n"},
      {"a\n\n", "k: |+\n  a\n\n"},
      {"a\n\nb\n\n\n", "k: |+\n  a\n\n  b\n\n\n"},
      {"a\n  indented\n#not a comment", "k: |-\n  a\n    indented\n  #not a comment\n"},
      {"key: value\n- item", "k: |-\n  key: value\n  - item\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v(Map{{"k", c.text}});
    EXPECT_EQ(Yaml(v), c.written);
    EXPECT_EQ(ReadBack(Yaml(v)), v);
  }
  // Block text is indented from the key or dash that owns it. The key script stands in column 2,
  // so its lines start in column 4; the dash under z also stands in column 2, with the same
  // result.
  Value in_list(List{Value(Map{{"script", "echo 1\necho 2\n"}, {"z", Value(List{"x\ny"})}})});
  EXPECT_EQ(Yaml(in_list), "- script: |\n    echo 1\n    echo 2\n  z:\n  - |-\n    x\n    y\n");
  EXPECT_EQ(ReadBack(Yaml(in_list)), in_list);
  // A multi-line key cannot be a block: it is written quoted in the explicit form.
  Value key(Map{{"two\nlines", "v"}});
  EXPECT_EQ(Yaml(key), "? \"two\\nlines\"\n: v\n");
  EXPECT_EQ(ReadBack(Yaml(key)), key);
}

TEST(YamlWrite, LongKeysUseTheExplicitForm) {
  // YAML limits a key written directly before its colon to 1024 characters, so 2000 is well past
  // the point where "? " is required.
  std::string long_key(2000, 'k');
  Value v(Map{{long_key, Value(List{1, 2})}, {"a", Value(Map{{long_key + "x", Value(Map{{"b", 1}})}})}});
  std::string yaml = Yaml(v);
  // After an explicit key, a collection starts on the line below the lone colon. The map is
  // indented two columns deeper, while the list keeps the key's column.
  EXPECT_EQ(yaml, "a:\n  ? " + long_key + "x\n  :\n    b: 1\n? " + long_key + "\n:\n- 1\n- 2\n");
  EXPECT_EQ(ReadBack(yaml), v);
}

TEST(YamlWrite, InvalidUtf8IsEscapedNotCopied) {
  // The literal is split after \xFF because a hex escape takes every hex digit that follows, and b
  // is one.
  std::string yaml = Yaml(Value(Map{{"k", "a\xFF" "b"}}));
  EXPECT_EQ(yaml, "k: \"a\\uFFFDb\"\n");
  // The round trip is lossy here: what comes back is the three-byte replacement character, not the
  // original byte.
  EXPECT_EQ(ReadBack(yaml), Value(Map{{"k", "a\xEF\xBF\xBD" "b"}}));
}

TEST(YamlWrite, DeepValues) {
  // Each pass moves the nest into a new list, as an initializer list would copy the whole nest
  // every time. The result is 10000 lists around an empty one, a depth that a writer using a stack
  // frame per level would have to pay for. Only the two ends of the text are checked.
  Value deep = Value::EmptyList();
  for (int i = 0; i < 10000; ++i) {
    List wrapper;
    wrapper.push_back(std::move(deep));
    deep = Value(std::move(wrapper));
  }
  std::string yaml = Yaml(deep);
  EXPECT_TRUE(yaml.starts_with("- - - "));
  EXPECT_TRUE(yaml.ends_with("- []\n"));
}

TEST(YamlWrite, RoundTripsAMixedDocument) {
  // Several strings look like something else: an id starting with "0b1", the key "yes" with the
  // value "no", and a timestamp. They must come back as strings beside real numbers and a null.
  Value v(Map{{"items", Value(List{Value(Map{{"id", "0b1e7c1a-3f57-4d8e-9a54-0e0b8f7c1d2e"},
                                             {"status", "active"},
                                             {"count", 12},
                                             {"ratio", 0.25},
                                             {"labels", Value(Map{{"tier", "gold"}, {"yes", "no"}})},
                                             {"note", "multi\nline\n"},
                                             {"created_at", "2024-05-01T12:00:00Z"}}),
                                  Value::EmptyMap()})},
              {"total", 1},
              {"next", nullptr}});
  EXPECT_EQ(ReadBack(Yaml(v)), v);
}

TEST(NaturalLess, OrdersLikeGoYaml) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Pairs given in both directions show that the order is strict, and "a" against itself must be
  // false. std::stable_sort relies on both properties.
  const Case cases[] = {
      {"a", "b", true},
      {"b", "a", false},
      {"a", "a", false},
      {"a", "ab", true},
      {"Z", "a", true},            // letters compare by code
      {"a2", "a10", true},         // digit runs by value
      {"a10", "a2", false},
      {"9", "10", true},
      {"a19", "a105", true},       // a zero inside a number keeps its weight
      {"a105", "a19", false},
      {"x1", "x01", true},         // equal values: the shorter run first
      {"x01", "x1", false},
      {"1", "a", true},            // letters after other characters
      {"a", "1", false},
      {"a_b", "ab", true},
      {"a-b", "a1", true},
      {"a1", "ab", true},
      {"a1b", "a10", true},        // after digits, the letter ends the number first
      {"a10", "a1b", false},
      {"nodeLabels", "nodeName", true},
      {"caf\xC3\xA9", "cafe", false},  // é is a letter after e
      {"cafe", "caf\xC3\xA9", true},
      {"a\xE2\x80\xA2", "ab", true},   // a bullet is not a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(NaturalLess(c.a, c.b), c.less);
  }
  std::vector<std::string> keys = {"tailscale", "packages", "nvidia", "kubernetes", "credentialProvider",
                                    "item10", "item9", "item1"};
  std::stable_sort(keys.begin(), keys.end(), NaturalLess);
  // item9 comes before item10 because 9 is less than 10, although the character 1 sorts before 9.
  EXPECT_EQ(keys, (std::vector<std::string>{"credentialProvider", "item1", "item9", "item10", "kubernetes",
                                            "nvidia", "packages", "tailscale"}));
}

}  // namespace
}  // namespace nv::doc
