/*
 * Tests for the JSON reader, which run short texts through ParseJson and compare the resulting
 * value tree, or the complete error message with its byte offset. Parse and ParseError carry most
 * of the checks: the first expects success and hands back the value, the second expects failure
 * and hands back the message. Pruned reads take a tree of JsonShape nodes that the test must keep
 * alive, and a malformed skipped part is held to the same error as a full read. The last test
 * reads a text of over 10 MiB through ParseJsonConsuming and compares it with an ordinary read.
 */
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "doc/json.hpp"

namespace nv::doc {
namespace {

// A failed read is recorded as a non-fatal failure and comes back as a default Value, which is
// null, so the calling test goes on and its later checks may fail as well.
Value Parse(std::string_view text, const JsonReadOptions& options = {}) {
  auto v = ParseJson(text, options);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text());
  return v ? std::move(*v) : Value();
}

// An unexpected success yields an empty string, so a caller's comparison with a message fails too.
std::string ParseError(std::string_view text, const JsonReadOptions& options = {}) {
  auto v = ParseJson(text, options);
  EXPECT_FALSE(v.has_value()) << text;
  return v ? std::string() : v.error().text();
}

TEST(JsonRead, NumbersKeepIntegersExactAndOthersAsDoubles) {
  struct Case {
    const char* text;
    Kind kind;
    double value;  // for doubles; integers are checked through `integer`
    int64_t integer;
  };
  // The int64_t range decides the kind of a plain integer: 9223372036854775807 is still Int, and
  // one more becomes Double. A fraction or an exponent gives Double even for a whole value, as
  // with 1.0 and 1E2.
  const Case cases[] = {
      {"0", Kind::Int, 0, 0},
      {"-12", Kind::Int, 0, -12},
      {"123456789012345678", Kind::Int, 0, 123456789012345678},
      {"9223372036854775807", Kind::Int, 0, INT64_MAX},
      {"-9223372036854775808", Kind::Int, 0, INT64_MIN},
      {"9223372036854775808", Kind::Double, 9223372036854775808.0, 0},
      {"18446744073709551616", Kind::Double, 18446744073709551616.0, 0},
      {"-99999999999999999999", Kind::Double, -1e20, 0},
      {"1.5", Kind::Double, 1.5, 0},
      {"1E2", Kind::Double, 100, 0},
      {"2e-3", Kind::Double, 0.002, 0},
      {"1.0", Kind::Double, 1, 0},
      {"0.1", Kind::Double, 0.1, 0},
      {"1e-400", Kind::Double, 0, 0},  // underflow reads as zero
      {"1.5e300", Kind::Double, 1.5e300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = Parse(c.text);
    // Fatal on a mismatch, so that as_int or as_double is not called on a value of another kind.
    ASSERT_EQ(v.kind(), c.kind);
    if (c.kind == Kind::Int) {
      EXPECT_EQ(v.as_int(), c.integer);
    } else {
      // Exact equality on purpose: the reader must arrive at the same double as the C++ literal,
      // with no tolerance for rounding.
      EXPECT_EQ(v.as_double(), c.value);
    }
  }
  // An integer has no negative zero, so "-0" must come back as a double. Since -0.0 == 0.0, only
  // the sign bit can tell them apart.
  Value negative_zero = Parse("-0");
  ASSERT_TRUE(negative_zero.is_double());
  EXPECT_TRUE(std::signbit(negative_zero.as_double()));
  // Overflow is an error although underflow reads as zero. The offset is that of the number's
  // first character, just past the bracket.
  EXPECT_EQ(ParseError("[1e400]"), "number 1e400 is out of range at offset 1");
}

TEST(JsonRead, KeepNumberTextHoldsTheLiteral) {
  JsonReadOptions keep;
  keep.keep_number_text = true;
  // 1e400 is accepted here, while the default mode rejects it as out of range.
  Value v = Parse(R"({"a": 1.50, "b": -0, "c": 123456789012345678901234567890, "d": 1e400})", keep);
  // Only the first pair spells out its type; the list takes its element type from it and the other
  // braces convert to that.
  for (auto [key, text] : {std::pair{"a", "1.50"}, {"b", "-0"}, {"c", "123456789012345678901234567890"},
                           {"d", "1e400"}}) {
    ASSERT_NE(v.find(key), nullptr);
    EXPECT_EQ(v.find(key)->kind(), Kind::Number);
    EXPECT_EQ(v.find(key)->as_string(), text);
  }
  // The writer copies the kept text through, so 1.50 does not lose its trailing zero.
  EXPECT_EQ(*ToJson(v), R"({"a":1.50,"b":-0,"c":123456789012345678901234567890,"d":1e400})");
}

TEST(JsonRead, StringsDecodeEscapesAndRepairUtf8LikeGo) {
  struct Case {
    std::string json;
    // A std::string carries its length, so the case with an embedded zero byte is compared in
    // full.
    std::string want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("q\"b\\s\/")", "q\"b\\s/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u4e16")", "\xC3\xA9\xE4\xB8\x96"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("a\ud800")", "a" + fffd},                // lone high surrogate
      {R"("\ud800\u0041")", fffd + "A"},           // high surrogate and a non-surrogate
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\udc00x")", fffd + "x"},                // lone low surrogate
      {"\"a\xFF" "b\"", "a" + fffd + "b"},         // invalid byte
      {"\"\xE2\x82x\"", fffd + fffd + "x"},        // truncated sequence: one U+FFFD per byte
      {"\"\xC0\xAF\"", fffd + fffd},               // overlong form
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},    // encoded surrogate
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\"\x7F\"", "\x7F"},
      {"\"esc\\n then \xFF\"", "esc\n then " + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Value v = Parse(c.json);
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.as_string(), c.want);
  }
}

TEST(JsonRead, ErrorsNameWhatAndWhere) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Offsets count bytes from zero, and input that ends too early reports its own length, so "[1,2"
  // gives 4. In "01" the 0 is already a complete value, which is why the complaint is about the 1
  // that follows it.
  const Case cases[] = {
      {"", "unexpected end of JSON input at offset 0"},
      {"   ", "unexpected end of JSON input at offset 3"},
      {"[1,2", "unexpected end of JSON input at offset 4"},
      {R"({"a":)", "unexpected end of JSON input at offset 5"},
      {R"("abc)", "unexpected end of JSON input at offset 4"},
      {"tru", "unexpected end of JSON input at offset 3"},
      {"1.", "unexpected end of JSON input at offset 2"},
      {"1e+", "unexpected end of JSON input at offset 3"},
      {R"({"a":1} x)", "invalid character 'x' after top-level value at offset 8"},
      {"01", "invalid character '1' after top-level value at offset 1"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair at offset 7"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string at offset 1"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string at offset 7"},
      {R"("a\x")", "invalid character 'x' in string escape code at offset 3"},
      {R"("\u12G4")", "invalid character 'G' in \\u hexadecimal character escape at offset 5"},
      {"\"a\nb\"", "invalid character '\\n' in string literal at offset 2"},
      {"\"a\tb\"", "invalid character '\\t' in string literal at offset 2"},
      {"trux", "invalid character 'x' in literal true (expecting 'e') at offset 3"},
      {"nul!", "invalid character '!' in literal null (expecting 'l') at offset 3"},
      {"-a", "invalid character 'a' in numeric literal at offset 1"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal at offset 2"},
      {"1ex", "invalid character 'x' in exponent of numeric literal at offset 2"},
      {"'a'", "invalid character '\\'' looking for beginning of value at offset 0"},
      {"\x01", "invalid character '\\x01' looking for beginning of value at offset 0"},
      {"[NaN]", "invalid character 'N' looking for beginning of value at offset 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ParseError(c.json), c.message);
  }
}

TEST(JsonRead, DepthIsLimitedWithoutExhaustingTheStack) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Value deep = Parse(nested(10000));  // destroyed at the end of the test: must not overflow either
  size_t levels = 1;
  // Counting starts at 1 for the outer list, and the walk stops at the innermost list, whose size
  // is 0. For "[[[]]]" the body runs twice and levels ends at 3.
  for (const Value* v = &deep; v->size() == 1; v = &v->as_list()[0]) ++levels;
  EXPECT_EQ(levels, 10000u);
  // The 10001st bracket sits at offset 10000, so the error points at the first container beyond
  // the limit. Much deeper input must stop at the same place.
  EXPECT_EQ(ParseError(nested(10001)), "exceeded max depth of 10000 at offset 10000");
  EXPECT_EQ(ParseError(nested(100000)), "exceeded max depth of 10000 at offset 10000");

  std::string maps;
  for (int i = 0; i < 10000; ++i) maps += R"({"k":)";
  maps += "1" + std::string(10000, '}');
  Value deep_maps = Parse(maps);
  EXPECT_TRUE(deep_maps.is_map());

  JsonReadOptions shallow;
  shallow.max_depth = 2;
  Parse(R"({"a":[1]})", shallow);
  // The map and the outer list use up both levels; the inner list opening at offset 6 is the
  // third.
  EXPECT_EQ(ParseError(R"({"a":[[]]})", shallow), "exceeded max depth of 2 at offset 6");
}

TEST(JsonRead, DuplicateKeysLastValueFirstPosition) {
  Value small = Parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small.as_map().begin()->key.view(), "b");
  EXPECT_EQ(*small.find("b"), Value(3));
  EXPECT_EQ(*small.find("a"), Value(2));

  // Past the linear look: the hash table must agree.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats a middle, the last and the first key, so the size must stay 40 and the order must not
  // change.
  big += R"("k7":"last","k39":"end","k0":null})";
  Value v = Parse(big);
  ASSERT_EQ(v.size(), 40u);
  EXPECT_EQ(v.as_map().begin()->key.view(), "k0");
  EXPECT_TRUE(v.find("k0")->is_null());
  EXPECT_EQ(*v.find("k7"), Value("last"));
  EXPECT_EQ(*v.find("k39"), Value("end"));
  EXPECT_EQ(*v.find("k8"), Value(8));
  EXPECT_EQ((v.as_map().end() - 1)->key.view(), "k39");
}

TEST(JsonRead, StructureAndWhitespace) {
  Value v = Parse(" \t\r\n{ \"list\" : [ true , false , null , \"\" , { } , [ ] ] , \"n\" : -1.25e+2 } \n");
  Value want(Map{{"list", Value(List{true, false, nullptr, "", Value::EmptyMap(), Value::EmptyList()})},
                 {"n", -125.0}});
  EXPECT_EQ(v, want);
  EXPECT_EQ(Parse("\"solo\""), Value("solo"));
  EXPECT_EQ(Parse("null"), Value());
}

}  // namespace
}  // namespace nv::doc

namespace nv::doc {
namespace {

// Each name gets an empty shape of its own, in the order given, so callers can reach a field by
// index. Under an empty shape an object comes out as {}, while a list keeps its elements whole.
std::unique_ptr<JsonShape> Keep(std::initializer_list<std::string> names) {
  auto s = std::make_unique<JsonShape>();
  for (const auto& n : names) s->fields.emplace_back(n, std::make_unique<JsonShape>());
  return s;
}

TEST(JsonReadPruned, KeepsOnlyTheShapeAndNothingElse) {
  // Records in a list: only "name" and "status" of each, nested values pruned
  // to the members listed, scalars and unlisted shapes whole.
  auto records = std::make_unique<JsonShape>();
  records->elements = Keep({"name", "status", "owner"});
  // Index 2 is "owner", the third name passed above; its empty shape gives way to one that keeps
  // "email".
  records->elements->fields[2].second = Keep({"email"});
  JsonReadOptions options;
  // The options hold a plain pointer, so the shape must outlive the Parse call.
  options.shape = records.get();
  Value v = Parse(R"([{"id":1,"name":"a","status":"on","owner":{"id":2,"email":"x@y"},"tags":["t"]},
                      {"status":{"deep":[1,{"x":2}]},"name":null,"extra":{"a":[[],{}]}},
                      "scalar", [1,2], {}])",
                  options);
  auto text = ToJson(v);
  ASSERT_TRUE(text);
  // Keys come out sorted, so "name" precedes "status" in the second record although the input has
  // them the other way round. Its status object loses "deep" because the shape for "status" lists
  // no members.
  EXPECT_EQ(*text, R"([{"name":"a","owner":{"email":"x@y"},"status":"on"},)"
                   R"({"name":null,"status":{}},"scalar",[1,2],{}])");

  // A shape whose elements are whole keeps each element as it is.
  auto whole_elements = Keep({"list"});
  whole_elements->fields[0].second = std::make_unique<JsonShape>();
  options.shape = whole_elements.get();
  text = ToJson(Parse(R"({"list":[{"a":1}],"other":2})", options));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"list":[{"a":1}]})");
}

TEST(JsonReadPruned, MalformedSkippedPartsFailAsAWholeReadDoes) {
  auto keep = Keep({"keep"});
  JsonReadOptions pruned;
  pruned.shape = keep.get();
  // The list includes numbers that are well formed but too large for a double, so skipping has to
  // check the range as well as the syntax.
  const std::string bad_values[] = {
      "[1 2]", "[1,]", R"({"a" 1})", R"({"a":1 "b":2})", "{1:2}", R"({"a":1,})", R"("a\x")",
      R"("\u12G4")", "\"a\nb\"", "trux", "nul!", "-a", "1.e5", "1ex", "'a'", "[NaN]", "1e400",
      "-" + std::string(400, '9'), "[[[", R"({"a":{"b":[}})",
  };
  for (const auto& bad : bad_values) {
    // The bad value is placed both after and before the kept member, so having found "keep"
    // already must not end the checking early.
    for (const std::string& doc : {R"({"keep":1,"skip":)" + bad + "}", R"({"skip":)" + bad + R"(,"keep":1})"}) {
      SCOPED_TRACE(doc);
      // The full read supplies the expected message, so wording and offset must both agree.
      EXPECT_EQ(ParseError(doc, pruned), ParseError(doc));
    }
  }
  // Skipped containers count towards the depth limit.
  pruned.max_depth = 3;
  // The outer map is level 1 and the skipped lists are levels 2 to 4, the last opening at offset
  // 10.
  EXPECT_EQ(ParseError(R"({"skip":[[[]]],"keep":1})", pruned), "exceeded max depth of 3 at offset 10");
  // Well-formed skipped parts of every kind.
  pruned.max_depth = 10000;
  // The escaped quote must not end the skipped string.
  auto text = ToJson(Parse(R"({"skip":{"a":[true,false,null,-1.5e3,"\u00e9\"",{}],"b":[]},"keep":1})", pruned));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"keep":1})");
}

}  // namespace
}  // namespace nv::doc

namespace nv::doc {
namespace {

TEST(JsonReadConsuming, GivesTheSameDocumentWhileReleasingWhatItRead) {
  // Large enough that pages are given back several times while reading, with
  // strings, escapes and numbers straddling page boundaries.
  std::string text = "[";
  for (int i = 0; i < 60000; ++i) {
    if (i > 0) text += ",";
    text += R"({"id":)" + std::to_string(i) + R"(,"name":"record-)" + std::to_string(i) +
            R"(-with-a-name-long-enough-to-live-on-the-heap","note":"tab\there \u00e9","ratio":)" +
            std::to_string(i) + R"(.25,"tags":["a","b"],"nested":{"deep":{"x":null,"y":true}}})";
  }
  text += "]";
  // Stops the test if the records are ever shortened so far that the text no longer exceeds 10
  // MiB.
  ASSERT_GT(text.size(), size_t{10} << 20);
  Value whole = Parse(text);
  // Hands over a copy, since text is needed again for the broken case.
  auto consumed = ParseJsonConsuming(std::string(text));
  ASSERT_TRUE(consumed.has_value()) << consumed.error().text();
  EXPECT_TRUE(*consumed == whole);

  // Without the closing bracket the error comes at the very end, and its offset must still count
  // from the start of the whole text.
  auto broken = ParseJsonConsuming(text.substr(0, text.size() - 1));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "unexpected end of JSON input at offset " + std::to_string(text.size() - 1));
}

}  // namespace
}  // namespace nv::doc
