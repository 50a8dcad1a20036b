/*
 * Feeds the classifier from both sides, HTTP answers and transport errors built in memory, and
 * reads the resulting CLIError back out of the returned Error with Find. Hints, headlines and
 * messages are compared in full, so a change to their wording or to the cut length has to be made
 * here too. The cases also reach the code underneath: the table of kind names and exit codes, the
 * body summary, and the order in which a headline is chosen.
 */
#include "errors/classify.hpp"

#include <gtest/gtest.h>

namespace nv {
namespace {

// Headers are stored as given, without the lower-casing that AnswerOf does. HttpAnswer::header
// lower-cases only the name it looks up, so a test must write its header names in lower case or
// they are not found.
HttpAnswer Answer(int status, std::string body, std::map<std::string, std::string, std::less<>> headers = {}) {
  HttpAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(headers);
  return a;
}

TEST(Classify, StatusGivesKindHintAndExitCode) {
  struct Case {
    int status;
    // The printed name rather than the enumerator, so that each row also checks that the name
    // table lines up with ErrKind.
    std::string_view kind;
    int exit;
    bool has_hint;
  } cases[] = {
      {401, "auth", 77, true},       {403, "forbidden", 77, true},  {404, "not_found", 66, true},
      {409, "conflict", 1, false},   {422, "validation", 1, false}, {400, "validation", 1, false},
      {500, "server", 75, true},     {502, "server", 75, true},     {503, "server", 75, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The empty body leaves the status as the only thing that differs between rows. 400 and 422
    // share the branch for what is left below 500, which 409 must be tested ahead of.
    auto answer = Answer(c.status, "");
    auto err = Classify("DescribeClusters", &answer, std::nullopt, "norvane");
    ASSERT_TRUE(err);
    // The pointer leads into the record that err holds, so err has to outlive it.
    const CLIError* rec = err->Find<CLIError>();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(KindName(rec->Kind), c.kind);
    EXPECT_EQ(rec->ExitCode(), c.exit);
    EXPECT_EQ(!rec->Hint.empty(), c.has_hint);
    EXPECT_EQ(rec->Op, "DescribeClusters");
    EXPECT_EQ(rec->Status, c.status);
  }
}

TEST(Classify, SuccessAndMissingResponse) {
  // 204 is below 400 and gives no error. With neither an answer nor a transport error there is
  // still a record, so that a lost response cannot pass for success.
  auto ok = Answer(204, "");
  EXPECT_FALSE(Classify("X", &ok, std::nullopt, "norvane"));
  auto none = Classify("X", nullptr, std::nullopt, "norvane");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Find<CLIError>()->Kind, ErrKind::Internal);
  EXPECT_EQ(none->Find<CLIError>()->Message, "no response received");
}

TEST(Classify, AuthHintNamesTheProgramOrTheCli) {
  auto a = Answer(401, "");
  // The returned optional is a temporary that lives until the comparison is done: its record can
  // be read in place but not kept.
  EXPECT_EQ(Classify("X", &a, std::nullopt, "norvane")->Find<CLIError>()->Hint,
            "Your session has expired or is invalid. Run `norvane auth add-profile` to re-authenticate.");
  EXPECT_EQ(Classify("X", &a, std::nullopt, "")->Find<CLIError>()->Hint,
            "Your session has expired or is invalid. Run `the CLI auth add-profile` to re-authenticate.");
}

TEST(Classify, MessageComesOnlyFromAWellFormedApiErrorBody) {
  struct Case {
    std::string body;
    std::string headline;
  } cases[] = {
      {R"({"code": 404, "message": "cluster not found"})", "cluster not found"},
      {R"({"MESSAGE": "case-insensitive names match"})", "case-insensitive names match"},
      {R"({"code": "404", "message": "code of the wrong type"})",
       R"(the server responded with HTTP 404: {"code": "404", "message": "code of the wrong type"})"},
      {R"(["not", "an object"])", R"(the server responded with HTTP 404: ["not", "an object"])"},
      {"  <html>\n <body>Not\tFound</body>\n</html>\n",
       "the server responded with HTTP 404: <html> <body>Not Found</body> </html>"},
      {"", "the server responded with HTTP 404"},
      {" \n\t", "the server responded with HTTP 404"},
  };
  // A code of the wrong type discards the message beside it, and the whole body is summarised
  // instead. The HTML row shows runs of blanks joined into one space; the blank body has no words,
  // so the status stands alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto a = Answer(404, c.body);
    EXPECT_EQ(Classify("X", &a, std::nullopt, "norvane")->Find<CLIError>()->headline(), c.headline);
  }
}

TEST(Classify, LongBodiesAreCutTo300Bytes) {
  std::string body(400, 'a');
  // The ellipsis comes on top of the 300 bytes. Status 0 leaves out the leading sentence, and a
  // text of exactly 300 bytes is not cut.
  EXPECT_EQ(summarizeBody(body, 502), "the server responded with HTTP 502: " + std::string(300, 'a') + "…");
  EXPECT_EQ(summarizeBody(body, 0), std::string(300, 'a') + "…");
  EXPECT_EQ(summarizeBody(std::string(300, 'b'), 0), std::string(300, 'b'));
}

// A server's message is a headline however long it is: cut like a plain body, and
// never inside a character (a split one would print as garbage, or fail JSON output).
TEST(Classify, LongMessagesAreCutOnACharacterBoundary) {
  std::string e_acute = "\xC3\xA9";
  std::string odd = "a";  // shifts the two-byte characters so that byte 300 falls inside one
  for (int i = 0; i < 5000; ++i) odd += e_acute;
  // After the "a" each character starts at an odd offset, so byte 300 is the second half of one.
  // The cut steps back to 299, which is 1 + 149 * 2.
  std::string expected = "a";
  for (int i = 0; i < 149; ++i) expected += e_acute;
  expected += "…";
  auto json = Answer(500, "{\"code\": 500, \"message\": \"" + odd + "\"}");
  EXPECT_EQ(Classify("X", &json, std::nullopt, "norvane")->Find<CLIError>()->headline(), expected);
  // The same text as a plain body: it holds no blanks, so it counts as one word and is cut at the
  // same place.
  EXPECT_EQ(summarizeBody(odd, 0), expected);
  std::string three = "\xE2\x82\xAC";  // the euro sign: 300 is not a multiple of 3 + 1
  std::string euros;
  for (int i = 0; i < 200; ++i) euros += three;
  // Characters start at 1 + 3k, so byte 300 is the last byte of the one at 298. The cut goes back
  // two steps and keeps 1 + 99 * 3 bytes.
  EXPECT_EQ(summarizeBody("x" + euros, 0).size(), 1 + 99 * 3 + std::string("…").size());
  auto short_message = Answer(500, R"({"message": "short"})");
  EXPECT_EQ(Classify("X", &short_message, std::nullopt, "norvane")->Find<CLIError>()->headline(), "short");
}

TEST(Classify, ABrokenAnswerIsAProtocolErrorUnlessItsStatusSaysMore) {
  // The Protocol tag is found beneath the request error around it. Its status 200 does not reach
  // the record, since only the refused-token branch copies a status.
  Error broken = Error::Tagged(ErrTag::Protocol, "unexpected EOF", 200).WrapTagged(ErrTag::RequestError, "Get \"u\"");
  auto classified = Classify("X", nullptr, broken, "norvane");
  const CLIError* rec = classified->Find<CLIError>();
  EXPECT_EQ(rec->Kind, ErrKind::Protocol);
  EXPECT_EQ(rec->ExitCode(), 76);
  EXPECT_EQ(rec->Message, "the server's answer was not a whole HTTP response");

  auto cut = Answer(503, "upstream conn");
  // The note is added in parentheses after the message is made, while 503 alone decides kind and
  // exit code. The 13 bytes are the length of "upstream conn".
  cut.incomplete = "the body broke off after 13 bytes: unexpected EOF";
  // Assigning here replaces the error that rec pointed into, so rec must be fetched again before
  // it is used.
  classified = Classify("X", &cut, std::nullopt, "norvane");
  rec = classified->Find<CLIError>();
  EXPECT_EQ(rec->Kind, ErrKind::Server);
  EXPECT_EQ(rec->ExitCode(), 75);
  EXPECT_EQ(rec->Message,
            "the server responded with HTTP 503: upstream conn (the body broke off after 13 bytes: unexpected EOF)");
}

TEST(Classify, RequestIdHeadersInOrder) {
  EXPECT_EQ(requestID(Answer(500, "", {{"x-request-id", "r1"}, {"x-correlation-id", "c1"}})), "r1");
  // A header that is present but empty counts as absent, and the search goes on to the next name.
  EXPECT_EQ(requestID(Answer(500, "", {{"x-request-id", ""}, {"x-correlation-id", "c1"}})), "c1");
  EXPECT_EQ(requestID(Answer(500, "", {})), "");
}

TEST(Classify, TransportFailures) {
  struct Case {
    const char* name;
    Error err;
    ErrKind kind;
    std::string message;
  } cases[] = {
      {"refused", Error::Tagged(ErrTag::Network, "connect: Connection refused"), ErrKind::Network,
       "could not connect to the API server"},
      {"timeout", Error::Tagged(ErrTag::Timeout, "operation timed out").Wrap("Get \"https://x\""),
       ErrKind::Network, "the request timed out"},
      {"tls by text", Error::New("remote error: tls: bad certificate"), ErrKind::Network,
       "could not connect to the API server"},
      {"inside request error", Error::Tagged(ErrTag::Network, "no route").Wrap("dial"), ErrKind::Network,
       "could not connect to the API server"},
      {"token refused", Error::Tagged(ErrTag::TokenRefused, "oauth2: cannot fetch token", 401),
       ErrKind::Auth, "authentication failed"},
      {"other", Error::New("unsupported protocol scheme \"ftp\""), ErrKind::Internal,
       "unsupported protocol scheme \"ftp\""},
  };
  // The order of the checks shows in the messages: a timeout also passes isNetworkErr, and would
  // read "could not connect" if that were asked first. The tls row has no tag and is recognised by
  // its text; the last row matches nothing and keeps its own text as the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = Classify("ListClusters", nullptr, c.err, "norvane");
    ASSERT_TRUE(err);
    const CLIError* rec = err->Find<CLIError>();
    EXPECT_EQ(rec->Kind, c.kind);
    EXPECT_EQ(rec->Message, c.message);
    EXPECT_EQ(rec->Op, "ListClusters");
    // The original error stays on as the cause, which is where verbose output finds the details
    // that the short message drops.
    ASSERT_TRUE(rec->Cause);
    EXPECT_EQ(rec->Cause->text(), c.err.text());
  }
  auto refused = Classify("X", nullptr, Error::Tagged(ErrTag::TokenRefused, "t", 401), "norvane");
  EXPECT_EQ(refused->Find<CLIError>()->Status, 401);
}

TEST(Wrap, KeepsARecordFoundAnywhereInTheChain) {
  CLIError inner;
  inner.Kind = ErrKind::NotFound;
  inner.Op = "DescribeClusters";
  Error chained = FromRecord(inner).Wrap("while describing");
  // The new operation and kind are both ignored, because the chain already holds a record.
  Error wrapped = Wrap("kubeconfig", ErrKind::Internal, chained);
  EXPECT_EQ(wrapped.Find<CLIError>()->Kind, ErrKind::NotFound);
  EXPECT_EQ(wrapped.Find<CLIError>()->Op, "DescribeClusters");

  Error plain = Wrap("agents setup", ErrKind::Protocol, Error::New("bad"));
  EXPECT_EQ(plain.Find<CLIError>()->Kind, ErrKind::Protocol);
  // The record has no message, body or status, so its headline falls through to the cause's text.
  EXPECT_EQ(plain.text(), "agents setup: bad");
  EXPECT_FALSE(Wrap("x", ErrKind::Usage, std::optional<Error>{}));
}

TEST(CLIErrorText, HeadlineFallsBackInOrder) {
  // Each step sets a field that outranks the ones set before it, and none is cleared, so every
  // comparison proves one precedence.
  CLIError e;
  EXPECT_EQ(e.headline(), "an unknown error occurred");
  e.Cause = Error::New("cause text");
  EXPECT_EQ(e.headline(), "cause text");
  e.Status = 418;
  EXPECT_EQ(e.headline(), "the server responded with HTTP 418");
  e.Body = "teapot";
  EXPECT_EQ(e.headline(), "the server responded with HTTP 418: teapot");
  e.Message = "explicit";
  EXPECT_EQ(e.headline(), "explicit");
  e.Op = "Brew";
  EXPECT_EQ(e.Error(), "Brew: explicit");
  // ErrKind has a fixed underlying type, so 42 is a valid value without a name; it reads the
  // table's first entry.
  EXPECT_EQ(KindName(static_cast<ErrKind>(42)), "internal");
  EXPECT_EQ(KindExitCode(static_cast<ErrKind>(42)), 1);
}

}  // namespace
}  // namespace nv
