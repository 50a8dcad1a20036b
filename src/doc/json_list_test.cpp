/*
 * Holds the streamed list writer to the result of reading a whole text and writing it back. Texts
 * that start with an array must give the same bytes and leave the text empty, malformed ones must
 * give the same error with no output, and the rest must return false with nothing touched. Since a
 * successful call consumes its text, each run works on a fresh copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "doc/json.hpp"

namespace nv::doc {
namespace {

// What the list writer must write: the whole document read and written.
std::string WholeWritten(const std::string& text, const JsonReadOptions& read, const JsonWriteOptions& write) {
  auto v = ParseJson(text, read);
  EXPECT_TRUE(v.has_value()) << text;
  std::string out;
  EXPECT_TRUE(WriteJson(*v, out, write));
  return out;
}

std::string ManyRecords(size_t n) {
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += ",";
    // Keys are out of order on purpose: sorted output starts each record with "a", then "b", "e",
    // "name". 2.50 is written as 2.5 unless number text is kept.
    text += R"({"name":"node-)" + std::to_string(i) + R"(","b":[1,2.50,{"z":null,"a":"<&>"}],"a":{},"e":[]})";
  }
  return text + "]";
}

TEST(JsonListConsuming, WritesWhatTheWholeDocumentWouldBe) {
  const std::string cases[] = {
      "[]",
      " \n[ ]\t",
      "[1]",
      R"([{"b":1,"a":[1,{}]}, "x\u00e9\n", null, [[]], -0, 1.5e300, 12345678901234567890, true])",
      R"([{"k":1,"k":2}])",  // the last of a repeated key wins, as in a whole read
      "[[[[[[[[[[\"deep\"]]]]]]]]]]",
      ManyRecords(3),
      ManyRecords(60000),  // several megabytes: handed on in chunks, its pages given back
  };
  JsonWriteOptions indented{.indent = 2};
  JsonWriteOptions compact{};
  JsonWriteOptions html{.indent = 4, .escape_html = true};
  JsonReadOptions numbers{.keep_number_text = true};
  for (const std::string& text : cases) {
    for (const auto& [read, write] : {std::pair{JsonReadOptions{}, indented}, std::pair{JsonReadOptions{}, compact},
                                      std::pair{numbers, html}}) {
      SCOPED_TRACE(text.substr(0, 80));
      std::string taken = text;
      io::StringWriter sink;
      auto wrote = WriteJsonListConsuming(taken, read, sink, write);
      ASSERT_TRUE(wrote.has_value()) << wrote.error().text();
      EXPECT_TRUE(*wrote);
      // Comparing inside EXPECT_TRUE keeps a failure to 400 characters of output instead of
      // printing megabytes.
      EXPECT_TRUE(sink.text() == WholeWritten(text, read, write)) << sink.text().substr(0, 400);
      EXPECT_TRUE(taken.empty());
    }
  }
}

TEST(JsonListConsuming, MalformedTextFailsAsAWholeReadWithNothingWritten) {
  const std::string cases[] = {"[1,]", "[1 2]", "[1] x", "[", "[\"open", "[{\"a\" 1}]", "[1, tru]", "[[[[1]]]]", "[1e400]"};
  // With a limit of 3, the fourth bracket of [[[[1]]]] is refused; the outer array counts as one
  // level on both paths.
  JsonReadOptions read{.max_depth = 3};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto whole = ParseJson(text, read);
    ASSERT_FALSE(whole.has_value());
    std::string taken = text;
    io::StringWriter sink;
    auto wrote = WriteJsonListConsuming(taken, read, sink, {.indent = 2});
    ASSERT_FALSE(wrote.has_value());
    EXPECT_EQ(wrote.error().text(), whole.error().text());
    EXPECT_EQ(sink.text(), "");
  }
}

TEST(JsonListConsuming, OtherDocumentsAreLeftToTheWholeRead) {
  // The first byte after white space decides, so even the malformed "{" returns false, not an
  // error.
  for (const std::string text : {"{\"a\":[1]}", "  \"[\"", "1", "", "{"}) {
    SCOPED_TRACE(text);
    std::string taken = text;
    io::StringWriter sink;
    auto wrote = WriteJsonListConsuming(taken, {}, sink, {.indent = 2});
    ASSERT_TRUE(wrote.has_value()) << wrote.error().text();
    EXPECT_FALSE(*wrote);
    EXPECT_EQ(taken, text);
    EXPECT_EQ(sink.text(), "");
  }
}

}  // namespace
}  // namespace nv::doc
