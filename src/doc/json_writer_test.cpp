/*
 * Checks the exact text the JSON writer produces from Value trees, and how that text is delivered.
 * Most tests go through the Json helper, which reports a failed write and returns the string to be
 * compared whole. Others call WriteJson with a string or with RecordingSink, to see what the
 * caller holds after a failure and how long output is cut up. ParseJson supplies input where
 * written JSON is handier than a built tree, and closes the loop in the round trip.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc/json.hpp"

namespace nv::doc {
namespace {

// A failed write is reported here and gives an empty string, so the caller's own comparison still
// runs. EXPECT is needed because gtest's ASSERT macros work only in functions returning void.
std::string Json(const Value& v, JsonWriteOptions options = {}) {
  auto s = ToJson(v, options);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().text());
  return s ? *s : std::string();
}

JsonWriteOptions Indented(int n = 2) {
  JsonWriteOptions o;
  o.indent = n;
  return o;
}

// Keeps each Write as its own string, so a test can check chunk sizes as well as the joined text.
// The bytes are copied because a string_view does not own them.
class RecordingSink : public Sink {
 public:
  void Write(std::string_view chunk) override { chunks.emplace_back(chunk); }
  std::string All() const {
    std::string s;
    for (const auto& c : chunks) s += c;
    return s;
  }
  std::vector<std::string> chunks;
};

TEST(JsonWrite, IndentedFormIsGoMarshalIndent) {
  // Keys go in as b, a, c, B and come out in byte order, so "B" (0x42) precedes "a" (0x61). Empty
  // containers stay on one line even when indented.
  Value v(Map{{"b", Value(List{1, Value(Map{{"z", nullptr}, {"a", true}}), Value::EmptyList()})},
              {"a", Value::EmptyMap()},
              {"c", "x"},
              {"B", 1.5}});
  EXPECT_EQ(Json(v, Indented()),
            "{\n"
            "  \"B\": 1.5,\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": true,\n"
            "      \"z\": null\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"c\": \"x\"\n"
            "}");
  EXPECT_EQ(Json(v), R"({"B":1.5,"a":{},"b":[1,{"a":true,"z":null},[]],"c":"x"})");
  // Without sorting, insertion order holds at every level: the inner map keeps z before a.
  JsonWriteOptions insertion;
  insertion.sort_keys = false;
  EXPECT_EQ(Json(v, insertion), R"({"b":[1,{"z":null,"a":true},[]],"a":{},"c":"x","B":1.5})");
  EXPECT_EQ(Json(Value::EmptyList(), Indented()), "[]");
  EXPECT_EQ(Json(Value(List{Value::EmptyMap()}), Indented(4)), "[\n    {}\n]");
}

// Sibling maps often share their keys; the writer reuses one sorted order for
// them and must notice every change of shape.
TEST(JsonWrite, SortsEachMapEvenWhenShapesRepeat) {
  // The shapes run from a repeat, through the same keys in another order, to a changed key and a
  // shorter map. The last two nest a map under "a", so sorting the inner keys must not disturb the
  // outer order.
  auto parsed = ParseJson(R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"c":8},{"b":9},)"
                          R"({"b":0,"a":{"y":1,"x":2}},{"b":1,"a":{"x":3,"y":4}}])");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(Json(*parsed), R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"b":7,"c":8},{"b":9},)"
                           R"({"a":{"x":2,"y":1},"b":0},{"a":{"x":3,"y":4},"b":1}])");
  Map repeated;  // only append can repeat a key: insertion order decides among equals
  repeated.append("k", 2);
  repeated.append("a", 0);
  repeated.append("k", 1);
  EXPECT_EQ(Json(Value(std::move(repeated))), R"({"a":0,"k":2,"k":1})");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string text;
    std::string plain;  // escape_html off
    std::string html;   // escape_html on
  };
  const Case cases[] = {
      {"a/b", R"("a/b")", R"("a/b")"},
      {"<a href='x'>&</a>", R"("<a href='x'>&</a>")", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"", "\"\\u0000\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")", R"("a\u2028b\u2029")"},
      {"x\xFF\xFEy", R"("x\ufffd\ufffdy")", R"("x\ufffd\ufffdy")"},
      {"\xE2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    std::string plain, html;
    AppendJsonString(plain, c.text, false);
    AppendJsonString(html, c.text, true);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(html, c.html);
  }
  // Keys take the same escapes as values.
  JsonWriteOptions html;
  html.escape_html = true;
  EXPECT_EQ(Json(Value(Map{{"<k>", "a&b"}}), html), R"({"\u003ck\u003e":"a\u0026b"})");
}

TEST(JsonWrite, NumbersInGoForms) {
  // 1e20 and 1e-6 are the last powers of ten written without an exponent. 2^64 shows its 17
  // shortest digits padded with three zeros, and NumberText keeps its trailing zero.
  Value v(List{0, -7, INT64_MIN, 0.0, -0.0, 1e21, 1e20, 1e-6, 1e-7, 0.1, 1.5e300, 18446744073709551616.0,
               Value::NumberText("1.50")});
  EXPECT_EQ(Json(v), "[0,-7,-9223372036854775808,0,-0,1e+21,100000000000000000000,0.000001,1e-7,0.1,"
                     "1.5e+300,18446744073709552000,1.50]");
}

TEST(JsonWrite, NonFiniteNumbersFailWithoutPartialOutput) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double d;
    const char* message;
  };
  for (auto [d, message] : {Case{std::nan(""), "json: unsupported value: NaN"},
                            Case{inf, "json: unsupported value: +Inf"},
                            Case{-inf, "json: unsupported value: -Inf"}}) {
    // The bad number comes last, after members that could already have been written, so an
    // untouched "kept" shows that partial text is dropped.
    Value v(Map{{"a", "fine"}, {"b", Value(List{1, d})}});
    std::string out = "kept";
    auto s = WriteJson(v, out);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().text(), message);
    EXPECT_EQ(out, "kept");
    RecordingSink sink;
    EXPECT_FALSE(WriteJson(v, sink).has_value());
    EXPECT_TRUE(sink.chunks.empty());
    EXPECT_FALSE(ToJson(v).has_value());
  }
}

TEST(JsonWrite, SinkGetsBoundedChunksOfTheSameText) {
  List items;
  for (int i = 0; i < 20000; ++i)
    items.push_back(Value(Map{{"id", i}, {"name", "item-" + std::to_string(i)}, {"tags", Value(List{"a", "b"})}}));
  Value v(std::move(items));
  RecordingSink sink;
  ASSERT_TRUE(WriteJson(v, sink, Indented()).has_value());
  // The indented text is well over a megabyte, so it cannot fit in ten chunks of the size allowed
  // below.
  EXPECT_GT(sink.chunks.size(), 10u);
  for (const auto& c : sink.chunks) EXPECT_LE(c.size(), 70u * 1024);
  EXPECT_EQ(sink.All(), Json(v, Indented()));
}

TEST(JsonWrite, DeepValuesWriteWithoutRecursion) {
  // Ten thousand wrappers around one empty list make 10001 brackets on each side.
  Value deep = Value::EmptyList();
  for (int i = 0; i < 10000; ++i) {
    List wrapper;  // not List{...}: an initializer list would copy the whole tree
    wrapper.push_back(std::move(deep));
    deep = Value(std::move(wrapper));
  }
  std::string s = Json(deep);
  EXPECT_EQ(s, std::string(10001, '[') + std::string(10001, ']'));
}

TEST(JsonWrite, RoundTripsThroughTheReader) {
  const char* text = R"({"a":[1,2.5,-0,"x\ny",true,null,{}],"b":{"c":"\u003c\u2028"},"d":1e-7})";
  auto v = ParseJson(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Json(*v), R"({"a":[1,2.5,-0,"x\ny",true,null,{}],"b":{"c":"<\u2028"},"d":1e-7})");
  auto again = ParseJson(Json(*v, Indented(3)));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *v);
}

}  // namespace
}  // namespace nv::doc
