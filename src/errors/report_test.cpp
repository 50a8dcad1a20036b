#include "errors/report.hpp"

#include <gtest/gtest.h>

#include "errors/classify.hpp"

namespace nv {
namespace {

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
  EXPECT_EQ(Render(NotFound(), true, "json"), want);
  CLIError bare;
  bare.Kind = ErrKind::Usage;
  bare.Message = "invalid output format \"JSON\"";
  EXPECT_EQ(Render(bare, false, "json"),
            "{\n  \"error\": {\n    \"kind\": \"usage\",\n    \"message\": \"invalid output format \\\"JSON\\\"\"\n  }\n}\n");
}

TEST(FormatError, YamlEnvelopeInFieldOrder) {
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
  EXPECT_EQ(Render(e, false, ""), "Error: profile \"x\" not found\n");
  EXPECT_EQ(ReportedRecord(FromRecord(e)).ExitCode(), 77);
}

TEST(ReportedRecord, PlainErrorsBecomeUsageErrors) {
  CLIError rec = ReportedRecord(Error::New("unknown flag: --bogus"));
  EXPECT_EQ(rec.Kind, ErrKind::Usage);
  EXPECT_EQ(rec.ExitCode(), 64);
  EXPECT_EQ(rec.Message, "unknown flag: --bogus");
  CLIError kept = ReportedRecord(FromRecord(NotFound()).Wrap("context"));
  EXPECT_EQ(kept.Kind, ErrKind::NotFound);
}

}  // namespace
}  // namespace nv
