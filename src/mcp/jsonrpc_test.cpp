// Decoding a client's line and encoding it again for the API: what is carried
// must be the client's own JSON (ids digit for digit, params token for token),
// and what cannot be carried must be told apart (not JSON, or not a request).
#include "mcp/jsonrpc.hpp"

#include <gtest/gtest.h>

#include "mcp/sse.hpp"

namespace nv::mcp {
namespace {

// Decodes and encodes in one go, since the posted text is what the API gets to see.
TEST(JsonRpc, RequestIsReEncodedWithTheClientsOwnTokens) {
  struct Case {
    const char* name;
    std::string line;
    std::string posted;
  };
  const Case cases[] = {
      {"plain", R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"},
      {"id beyond 2^53 keeps every digit", R"({"jsonrpc":"2.0","id":9007199254740993,"method":"m"})",
       R"({"jsonrpc":"2.0","id":9007199254740993,"method":"m"})"},
      {"number ids keep their text", R"({"id":1.50e+2,"method":"m"})", R"({"jsonrpc":"","id":1.50e+2,"method":"m"})"},
      {"text id", R"({"id":"req \"1\"","method":"m"})", R"({"jsonrpc":"","id":"req \"1\"","method":"m"})"},
      {"id 0 and empty id are ids", R"({"id":0,"method":"m"})", R"({"jsonrpc":"","id":0,"method":"m"})"},
      {"empty text id", R"({"id":"","method":"m"})", R"({"jsonrpc":"","id":"","method":"m"})"},
      {"member order, white space and extra members",
       " { \"params\" : { \"b\" : [ 1.0 , -0 , 2E3 ] ,\t\"a\" : \"x y\\t\" } , \"extra\" : [ 1 ] , \"method\" : \"m\" , "
       "\"id\" : [ 1 , 2 ] , \"jsonrpc\" : \"2.0\" } ",
       R"({"jsonrpc":"2.0","id":[1,2],"method":"m","params":{"b":[1.0,-0,2E3],"a":"x y\t"}})"},
      {"strings made HTML-safe as Go writes them",
       "{\"jsonrpc\":\"2.0\",\"id\":\"<&>\",\"method\":\"a<b\",\"params\":{\"s\":\"<b>&\xE2\x80\xA8\\u00e9\"}}",
       R"({"jsonrpc":"2.0","id":"\u003c\u0026\u003e","method":"a\u003cb","params":{"s":"\u003cb\u003e\u0026\u2028\u00e9"}})"},
      {"null id and absent id are notifications", R"({"jsonrpc":"2.0","id":null,"method":"n","params":null})",
       R"({"jsonrpc":"2.0","method":"n","params":null})"},
      {"a repeated member takes its last value", R"({"id":1,"method":"a","id":2,"method":"b","params":1,"params":[]})",
       R"({"jsonrpc":"","id":2,"method":"b","params":[]})"},
      {"escaped member names", R"({"\u0069d":5,"meth\u006fd":"m","par\"ams":1})", R"({"jsonrpc":"","id":5,"method":"m"})"},
      {"brackets inside strings", R"({"params":{"a":"]}\\\"{["},"method":"m"})",
       R"({"jsonrpc":"","method":"m","params":{"a":"]}\\\"{["}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = DecodeRequest(c.line);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // request that decoded.
    ASSERT_TRUE(req.has_value()) << req.error().detail;
    EXPECT_EQ(EncodeRequest(*req), c.posted);
  }
}

// The parser sets the depth limit; the scan that cuts out params runs only on text it has accepted
// and counts brackets without recursion.
TEST(JsonRpc, DeepParamsAreCarriedAndTooDeepIsAParseError) {
  std::string deep = std::string(9000, '[') + std::string(9000, ']');
  auto req = DecodeRequest(R"({"id":1,"method":"m","params":)" + deep + "}");
  ASSERT_TRUE(req.has_value()) << req.error().detail;
  // Equal text shows that the scan stopped at the bracket matching the first one, not at an
  // earlier one or at the object's closing brace.
  EXPECT_EQ(req->Params->text, deep);

  // Nesting past the limit has to come back as an ordinary decode failure, not exhaust the stack.
  std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
  auto refused = DecodeRequest(R"({"id":1,"method":"m","params":)" + too_deep + "}");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, kParseError);
  EXPECT_NE(refused.error().detail.find("exceeded max depth"), std::string::npos) << refused.error().detail;
}

// Text that is not one complete JSON value gives kParseError; valid JSON of the wrong shape gives
// kInvalidRequest.
TEST(JsonRpc, LinesThatAreNotRequests) {
  struct Case {
    std::string line;
    int code;
    std::string detail;
  };
  // Offsets count bytes from 0: {"id":1} fills 0 to 7 and the blank is 8, so the second brace is
  // at 9. The unfinished object is 20 bytes long, and offset 20 is its end. An array is refused
  // even when it holds a valid request, so batches are not taken apart.
  const Case cases[] = {
      {"not json", kParseError, "invalid character 'o' in literal null (expecting 'u') at offset 1"},
      {R"({"id":1} {"id":2})", kParseError, "invalid character '{' after top-level value at offset 9"},
      {R"({"id":1,"method":"m")", kParseError, "unexpected end of JSON input at offset 20"},
      {R"([{"id":1,"method":"m"}])", kInvalidRequest, "the message is a JSON array, not an object"},
      {"null", kInvalidRequest, "the message is a JSON null, not an object"},
      {R"({"id":1,"method":7})", kInvalidRequest, R"(member "method" is not a string)"},
      {R"({"id":1,"jsonrpc":2,"method":"m"})", kInvalidRequest, R"(member "jsonrpc" is not a string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto req = DecodeRequest(c.line);
    ASSERT_FALSE(req.has_value());
    EXPECT_EQ(req.error().code, c.code);
    EXPECT_EQ(req.error().detail, c.detail);
  }
  // Null is not a wrong type here: both members read as empty strings, and the encoder writes them
  // even so, while the absent id and params are left out.
  auto nulls = DecodeRequest(R"({"jsonrpc":null,"method":null})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_EQ(EncodeRequest(*nulls), R"({"jsonrpc":"","method":""})");
}

// Members that are not set, such as `result` here, are left out rather than written as null, and
// jsonrpc comes from the record's default.
TEST(JsonRpc, ErrorAnswersInMemberOrder) {
  JSONRPCResponse with_data{.ID = RawJson{"9007199254740993"},
                            .Error = RPCError{kInternalError, "API error", RawJson::String("<h1>\"no\"</h1>\n")}};
  EXPECT_EQ(EncodeResponse(with_data),
            R"({"jsonrpc":"2.0","id":9007199254740993,"error":{"code":-32603,"message":"API error",)"
            R"("data":"\u003ch1\u003e\"no\"\u003c/h1\u003e\n"}})");
  // An id whose text is null is present and gets written, unlike an absent one. That is the form
  // an answer takes when the id of the line could not be read.
  JSONRPCResponse without_data{.ID = RawJson{"null"}, .Error = RPCError{kInternalError, "No data in SSE stream"}};
  EXPECT_EQ(EncodeResponse(without_data),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"No data in SSE stream"}})");
}

// Data lines are not joined into events: whatever the event boundaries, the last line that counts
// replaces those before it.
TEST(EventStream, OnlyTheLastDataLineCounts) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> data;
  };
  // A line is trimmed first and then needs "data: " with its blank. So "data: " alone shrinks to
  // "data:" and does not count, and "  data:  x y" gives " x y", because just one blank belongs to
  // the prefix. Trimming goes by whole characters: C2 85 is white space, but the 85 that ends E2
  // 82 85 is part of another character and stays.
  const Case cases[] = {
      {"progress then result",
       "event: message\ndata: {\"progress\":1}\n\nevent: message\nid: 2\ndata: {\"result\":{}}\n\n", "{\"result\":{}}"},
      {"no blank after the colon", "event: message\ndata:{\"result\":{}}\n\n", std::nullopt},
      {"a data line with nothing after the blank is trimmed to no data line", "data: \n\n", std::nullopt},
      {"the last line counts without a line feed", "data: first\n\ndata: second", "second"},
      {"a trailing line that is no data line", "data: first\n\nevent: x", "first"},
      {"lines of one event", "data: a\ndata: b\n\n", "b"},
      {"trimmed at both ends, inner blanks kept", "  data:  x y \t\r\n", " x y"},
      {"Unicode white space trimmed too", "\xC2\xA0" "data: {}\xE3\x80\x80\xC2\x85\n", "{}"},
      {"a character that merely ends in a space byte stays", "data: \xE2\x82\x85\n", "\xE2\x82\x85"},
      {"comments and empty body", ": ping\n\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = LastDataLine(c.body);
    // Stops the test on a mismatch, so below, a value in `got` means that c.data has one too.
    ASSERT_EQ(got.has_value(), c.data.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.data);
    }
  }
}

}  // namespace
}  // namespace nv::mcp
