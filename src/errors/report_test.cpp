/*
 * Compares printed errors with the exact text expected in each form. Most records come from
 * classifyHTTP, so the classifier's hints and messages are part of what is checked, and a
 * rewording there shows up here. The last tests cover the step before printing, where an Error is
 * turned into the record to report.
 */
#include "errors/report.hpp"

#include <gtest/gtest.h>

#include "errors/classify.hpp"

namespace nv {
namespace {

// The cause is set by hand because classifyHTTP fills none. The angle brackets and ampersand in
// the message are there to tell the forms apart: JSON escapes them, text and YAML do not.
CLIError NotFound() {
  CLIError e = classifyHTTP("DescribeClusters", 404, "req-123", R"({"code":404,"message":"cluster <x> & co"})",
                            "norvane");
  e.Cause = Error::New("underlying");
  return e;
}

std::string Render(const CLIError& e, bool verbose, std::string_view form) {
  io::StringWriter w;
  FormatError(e, w, verbose, form);
  return w.text();
}

TEST(ErrorFormat, FollowsOutputFormatAndTerminal) {
  struct Case {
    std::string_view format;
    bool tty;
    std::string_view want;
  } cases[] = {
      {"auto", true, ""},   {"auto", false, "json"},  {"table", true, ""},   {"table", false, "json"},
      {"json", true, "json"}, {"JSON", true, "json"}, {"yaml", false, "yaml"}, {"Yaml", true, "yaml"},
      {"bogus", true, ""},
  };
  // The format is not validated: "bogus" and "table" contain neither word, so the terminal alone
  // decides.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.tty ? " tty" : " pipe"));
    EXPECT_EQ(errorFormat(c.format, c.tty), c.want);
  }
}

TEST(FormatError, TextFormWithHintAndRequestId) {
  EXPECT_EQ(Render(NotFound(), false, ""),
            "Error: cluster <x> & co\n"
            "\n"
            "The resource was not found. Verify the id and that it belongs to the selected organization.\n"
            "\n"
            "Request ID: req-123\n");
}

TEST(FormatError, VerboseTextAddsOperationCauseAndBody) {
  CLIError e = NotFound();
  // Two extra line feeds that must not show up as blank lines at the end of the output.
  e.Body += "\n\n";
  EXPECT_EQ(Render(e, true, ""),
            "Error: cluster <x> & co\n"
            "\n"
            "The resource was not found. Verify the id and that it belongs to the selected organization.\n"
            "\n"
            "Request ID: req-123\n"
            "\n"
            "Operation: DescribeClusters\n"
            "Cause: underlying\n"
            "Response body:\n"
            "{\"code\":404,\"message\":\"cluster <x> & co\"}\n");
}

TEST(FormatError, TextFormShowsServerControlCharactersAsSpaces) {
  // In the first row the JSON parser turns the escapes into real control characters; U+009B takes
  // two bytes but becomes one space. In the second the carriage return is already a space after
  // the body summary. The third row's literal is split before the "d", which the hex escape would
  // otherwise take as another digit.
  struct Case {
    int status;
    std::string request_id, body, headline;
  } cases[] = {
      {404, "rid", R"({"message":"\u001b[31mred\u001b]0;title\u0007 \u009b2J\r\nnext\tcol"})",
       "Error:  [31mred ]0;title   2J \nnext\tcol\n"},
      {502, "rid", "<b>\x1b[2J\x1b]0;t\x07</b>\rover",
       "Error: the server responded with HTTP 502: <b> [2J ]0;t </b> over\n"},
      {404,
       "r\x1b[1Ai\x7f\xc2\x9b"
       "d",
       R"({"message":"m"})", "Error: m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    CLIError e = classifyHTTP("Op", c.status, c.request_id, c.body, "norvane");
    // Verbose output adds this cause and the raw body, so both get the same check for control
    // characters as the headline.
    e.Cause = Error::New("cause \x1b]0;x\x07");
    for (bool verbose : {false, true}) {
      std::string text = Render(e, verbose, "");
      // Only the start is compared, because what follows depends on the verbose flag.
      EXPECT_TRUE(text.starts_with(c.headline)) << text;
      for (std::string_view control : {"\x1b", "\x07", "\r", "\x7f", "\xc2\x9b"})
        EXPECT_EQ(text.find(control), std::string::npos) << text;
    }
  }
  // The structured forms escape what they carry; the request id keeps its bytes there.
  CLIError e = classifyHTTP("Op", 404, "r\x1b", R"({"message":"m"})", "norvane");
  EXPECT_NE(Render(e, false, "json").find(R"("request_id": "r\u001b")"), std::string::npos);
}

TEST(FormatError, JsonEnvelopeKeepsFieldOrderEscapesHtmlAndNeverShowsBodyOrCause) {
  std::string want = R"({
  "error": {
    "kind": "not_found",
    "operation": "DescribeClusters",
    "status": 404,
    "message": "cluster \u003cx\u003e \u0026 co",
    "request_id": "req-123",
    "hint": "The resource was not found. Verify the id and that it belongs to the selected organization."
  }
}
)";
  // Verbose is on, and still neither the cause nor the body appears: the flag reaches only the
  // text form.
  EXPECT_EQ(Render(NotFound(), true, "json"), want);
  // With operation, status, request id and hint unset, the envelope shrinks to kind and message.
  CLIError bare;
  bare.Kind = ErrKind::Usage;
  bare.Message = "invalid output format \"JSON\"";
  EXPECT_EQ(Render(bare, false, "json"),
            "{\n  \"error\": {\n    \"kind\": \"usage\",\n    \"message\": \"invalid output format \\\"JSON\\\"\"\n  }\n}\n");
}

TEST(FormatError, YamlEnvelopeInFieldOrder) {
  // The final line feed comes from the YAML writer, as FormatError adds none for this form.
  EXPECT_EQ(Render(NotFound(), false, "yaml"),
            "error:\n"
            "  kind: not_found\n"
            "  operation: DescribeClusters\n"
            "  status: 404\n"
            "  message: cluster <x> & co\n"
            "  request_id: req-123\n"
            "  hint: The resource was not found. Verify the id and that it belongs to the selected organization.\n");
}

// What the frame prints for an auth failure, and the exit code it returns for it.
TEST(FormatError, AuthRecordPrintsItsHeadlineAndAsksForExitCode77) {
  CLIError e;
  e.Kind = ErrKind::Auth;
  e.Message = "profile \"x\" not found";
  // Without a hint or request id there is no blank line after the headline either.
  EXPECT_EQ(Render(e, false, ""), "Error: profile \"x\" not found\n");
  // The record survives the trip through FromRecord, so the exit code follows its own kind and not
  // the usage default.
  EXPECT_EQ(ReportedRecord(FromRecord(e)).ExitCode(), 77);
}

TEST(ReportedRecord, PlainErrorsBecomeUsageErrors) {
  CLIError rec = ReportedRecord(Error::New("unknown flag: --bogus"));
  EXPECT_EQ(rec.Kind, ErrKind::Usage);
  EXPECT_EQ(rec.ExitCode(), 64);
  EXPECT_EQ(rec.Message, "unknown flag: --bogus");
  // The wrapping text does not hide the record: it is found inside the chain and returned with its
  // kind.
  CLIError kept = ReportedRecord(FromRecord(NotFound()).Wrap("context"));
  EXPECT_EQ(kept.Kind, ErrKind::NotFound);
}

}  // namespace
}  // namespace nv
