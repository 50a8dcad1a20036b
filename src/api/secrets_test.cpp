/*
 * Checks that values under secret-named keys are replaced and everything else survives, first on
 * parsed values, then on JSON text, then on multipart forms. The value tests mostly parse both the
 * input and the expected text, so spacing plays no part in the comparison. The text and form tests
 * compare exact strings, because a body with nothing to hide must come back byte for byte.
 */
#include "api/secrets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "doc/json.hpp"

namespace nv::api {
namespace {

// A parse failure is recorded with the offending text but does not stop the test: the caller gets
// a default value and goes on to its own checks.
doc::Value Json(std::string_view text) {
  auto v = doc::ParseJson(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : doc::Value();
}

TEST(HideSecretMembers, HidesSecretAndPasswordMembersAtAnyDepth) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  // Only keys decide: "secre" falls one letter short of "secret", and "password" as a value stays.
  // "secrets" contains "secret", so its whole map becomes one string and its members are not
  // visited.
  const Case cases[] = {
      {"keys in any case", R"({"clientSecret":"s","PASSWORD":"p","Secret":1,"name":"n"})",
       R"({"clientSecret":"**HIDDEN**","PASSWORD":"**HIDDEN**","Secret":"**HIDDEN**","name":"n"})"},
      {"maps in lists in maps", R"({"users":[{"name":"a","password":"x"},{"old_password":null}],"n":[1,[{"secret":true}]]})",
       R"({"users":[{"name":"a","password":"**HIDDEN**"},{"old_password":"**HIDDEN**"}],"n":[1,[{"secret":"**HIDDEN**"}]]})"},
      {"a secret map is hidden whole", R"({"secrets":{"a":1,"b":[2]},"x":{"y":{"passwordHash":"h"}}})",
       R"({"secrets":"**HIDDEN**","x":{"y":{"passwordHash":"**HIDDEN**"}}})"},
      {"near misses stay", R"({"pass":"p","token":"t","secre":"s","pwd":"w","value":"password"})",
       R"({"pass":"p","token":"t","secre":"s","pwd":"w","value":"password"})"},
      {"top-level list", R"([{"secret":"s"},"secret"])", R"([{"secret":"**HIDDEN**"},"secret"])"},
      {"scalar", R"("password")", R"("password")"},
      {"empty containers", R"({"a":{},"b":[]})", R"({"a":{},"b":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Value in = Json(c.in);
    // Taken before the call, so the last check can tell whether masking wrote into its input.
    doc::Value before = in;
    EXPECT_EQ(HideSecretMembers(in), Json(c.want));
    EXPECT_EQ(in, before);  // the original keeps the real values
  }
}

// The keys are deliberately out of alphabetical order: sorted output would begin with "a", not
// "z". Sorting is switched off in the writer so that the text shows the order the masked copy
// really has.
TEST(HideSecretMembers, KeepsMemberOrder) {
  doc::Value got = HideSecretMembers(Json(R"({"z":1,"password":2,"a":3})"));
  doc::JsonWriteOptions keep_order;
  keep_order.sort_keys = false;
  EXPECT_EQ(doc::ToJson(got, keep_order).value(), R"({"z":1,"password":"**HIDDEN**","a":3})");
}

TEST(HideSecretMembers, TenThousandLevelsDeep) {
  constexpr int kDepth = 10000;
  std::string text;
  // Even steps open a map and odd steps a list. These 9,999 wrappers and the innermost map make
  // 10,000 levels, the deepest the reader accepts.
  for (int i = 0; i < kDepth - 1; ++i) text += (i % 2 == 0) ? R"({"k":)" : "[";
  text += R"({"password":"p"})";
  // Runs backwards so that each closing bracket matches the one opened at the same index.
  for (int i = kDepth - 2; i >= 0; --i) text += (i % 2 == 0) ? "}" : "]";
  doc::Value in = Json(text);
  doc::Value got = HideSecretMembers(in);

  const doc::Value* at = &got;
  int levels = 1;
  // Goes down without recursion, counting the outermost map as level 1. The innermost map has no
  // "k", which ends the loop.
  while (true) {
    if (at->is_list()) at = &at->as_list()[0];
    else if (at->find("k") != nullptr) at = at->find("k");
    else break;
    ++levels;
  }
  EXPECT_EQ(levels, kDepth);
  // Fatal, because the next line dereferences the same lookup.
  ASSERT_NE(at->find("password"), nullptr);
  EXPECT_EQ(at->find("password")->as_string(), "**HIDDEN**");
}

TEST(HideSecretsInJsonText, MasksJsonAndLeavesEverythingElse) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // The multi-line case loses its final line break because the trimmed text is what gets
  // re-encoded. The number cases fail if numbers pass through a double: 1.50 would lose its zero
  // and the 20-digit integer its last digits. The last case has 10,001 lists around a map, past
  // the limit of 10,000.
  const Case cases[] = {
      {"compact object keeps order and number text", R"({"b":1.50,"password":"p","a":12345678901234567890})",
       R"({"b":1.50,"password":"**HIDDEN**","a":12345678901234567890})"},
      {"multi-line object re-encoded indented", "{\n \"name\": \"x\",\n \"creds\": {\"clientSecret\": \"s\"}\n}\n",
       "{\n  \"name\": \"x\",\n  \"creds\": {\n    \"clientSecret\": \"**HIDDEN**\"\n  }\n}"},
      {"list of objects", R"([{"password":"p"}])", R"([{"password":"**HIDDEN**"}])"},
      {"no secrets: byte for byte", "{ \"a\" : 1.0,\n  \"b\": [ ] }\n", "{ \"a\" : 1.0,\n  \"b\": [ ] }\n"},
      {"JSON scalar", R"("password")", R"("password")"},
      {"not JSON", "password=hunter2", "password=hunter2"},
      {"broken JSON", R"({"password":"p")", R"({"password":"p")"},
      {"empty", "", ""},
      {"too deep to read", std::string(10001, '[') + R"({"password":"p"})" + std::string(10001, ']'),
       "(JSON body nested deeper than 10000 levels not shown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HideSecretsInJsonText(c.in), c.want);
  }
}

TEST(HideSecretsInForm, MasksEachPartAndKeepsTheLayout) {
  const std::string head = "--B\r\nContent-Disposition: form-data; name=\"payload\"\r\n\r\n";
  // A part declared as a binary file is masked all the same, since the content decides and not the
  // part's own headers.
  const std::string file =
      "--B\r\nContent-Disposition: form-data; name=\"attachments\"; filename=\"a.json\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  struct Case {
    // The second case needs "boundary=" found in a mixed-case header and the quotes stripped from
    // "B". The last three cannot be split into parts: the boundary C does not match the body, the
    // closing delimiter is absent, or the header names no boundary. None of them may show any of
    // the body.
    std::string body, content_type, want;
  } cases[] = {
      {head + R"({"db_password":"s3","a":1})" + "\r\n--B--\r\n", "multipart/form-data; boundary=B",
       head + R"({"db_password":"**HIDDEN**","a":1})" + "\r\n--B--\r\n"},
      {head + R"({"client_secret":"s3"})" + "\r\n" + file + R"({"password":"f"})" + "\r\n--B--\r\n",
       "Multipart/Form-Data; boundary=\"B\"",
       head + R"({"client_secret":"**HIDDEN**"})" + "\r\n" + file + R"({"password":"**HIDDEN**"})" + "\r\n--B--\r\n"},
      {head + "plain text\r\n--B--\r\n", "multipart/form-data; boundary=B", head + "plain text\r\n--B--\r\n"},
      {head + R"({"password":"s3"})" + "\r\n--B--\r\n", "multipart/form-data; boundary=C",
       "(form not shown: its parts could not be found)"},
      {head + R"({"password":"s3"})", "multipart/form-data; boundary=B",
       "(form not shown: its parts could not be found)"},
      {head + R"({"password":"s3"})" + "\r\n--B--\r\n", "multipart/form-data",
       "(form not shown: its parts could not be found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(HideSecretsInForm(c.body, c.content_type), c.want);
  }
}

}  // namespace
}  // namespace nv::api
