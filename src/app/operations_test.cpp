// API operation commands end to end in-process: command line → request on a
// real loopback server → formatted output, error report and exit code.
#include <gtest/gtest.h>

#include <fstream>

#include "api/catalogue.hpp"
#include "doc/json.hpp"
#include "support/app_harness.hpp"
#include "standin/server.hpp"

namespace nv::app {
namespace {

using nv::standin::Answer;
using nv::testing::AppHarness;
using nv::testing::RunResult;

// Runs commands through the harness against a loopback server that takes the place of the API, the
// observability service and the token endpoint. A test registers answers, runs a command line,
// then checks the output, the exit code and what the server recorded. Each test gets a new
// fixture, so recorded requests never carry over from one test to the next.
class Operations : public ::testing::Test {
 protected:
  Operations() {
    // The API address carries /v1 and the observability one does not, so a path shows which of
    // them a command used: /v1/clusters against /orgs/org-1/loki.
    h.env.Set("NORVANE_SERVER", server.base_url() + "/v1");
    h.env.Set("NORVANE_OBSERVABILITY_SERVER", server.base_url());
    h.UseAccessToken(server.base_url());
    // The login exchange gets a fixed token, so that commands can authenticate without each test
    // arranging it. It is the tok-1 expected in the authorization header.
    server.OnPrefix("POST", "/realms/", [](const nv::standin::Recorded&) {
      return Answer{200, "application/json", R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})"};
    });
  }
  RunResult Run(std::vector<std::string> args) { return h.Run(std::move(args)); }
  /// Requests to the API, without those to the token endpoint.
  std::vector<nv::standin::Recorded> ApiRequests() {
    // The list covers everything since the fixture was made, not just the last run. Tests with
    // several runs therefore look at back() or compare sizes.
    std::vector<nv::standin::Recorded> out;
    for (auto& r : server.requests())
      if (!r.path.starts_with("/realms/")) out.push_back(std::move(r));
    return out;
  }
  // For tests that send one API request. A fatal gtest assertion cannot be used in a function that
  // returns a value, so a wrong count is recorded as a failure and an empty record keeps the test
  // from reading past the end.
  nv::standin::Recorded Only() {
    auto reqs = ApiRequests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? nv::standin::Recorded{} : reqs.back();
  }

  nv::standin::Server server;
  AppHarness h;
};

TEST_F(Operations, DescribeSendsOneEscapedSegmentAndPrintsTheAnswer) {
  server.OnPrefix("GET", "/v1/clusters/", [](const nv::standin::Recorded&) {
    return Answer{200, "application/json", R"({"name":"demo","id":"abc","nodes":[1,2]})"};
  });
  // The argument holds characters that would otherwise split or end the path: a slash, a question
  // mark, a hash, a percent sign, a space and a newline. Each has to arrive percent-encoded, so
  // the slash becomes %2F and the id stays one segment.
  RunResult r = Run({"clusters", "describe", "a/b?c#d%e f\ng"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The server sent name before id, but members are printed in sorted order with an indent of two
  // spaces.
  EXPECT_EQ(r.out, "{\n  \"id\": \"abc\",\n  \"name\": \"demo\",\n  \"nodes\": [\n    1,\n    2\n  ]\n}\n");
  auto req = Only();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/v1/clusters/a%2Fb%3Fc%23d%25e%20f%0Ag");
  // The version is spelled out here, so this expectation has to change together with the program's
  // version.
  EXPECT_EQ(req.header("user-agent"), "norvane-cli-1.13.0");
  EXPECT_EQ(req.header("x-norvane-client-capabilities"), "dataplane-v2");
  EXPECT_EQ(req.header("authorization"), "Bearer tok-1");
}

TEST_F(Operations, DotArgumentsStayOneSegmentOnTheWireAndInTheLog) {
  // URL normalisation removes "." and ".." segments, so deleting ".." unescaped could address /v1/
  // instead of a cluster. Both are expected as %2E and %2E%2E, while "..." has no special meaning
  // and stays as typed.
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"clusters", "fleets", "delete", "abc", ".."}, "/v1/clusters/abc/fleets/%2E%2E"},
      {{"clusters", "delete", ".."}, "/v1/clusters/%2E%2E"},
      {{"tokens", "delete", "."}, "/v1/tokens/%2E"},
      {{"clusters", "fleets", "delete", ".", "..."}, "/v1/clusters/%2E/fleets/..."},
  };
  // Verbose output adds the request line to standard error, where the logged address can be
  // compared with the one sent.
  h.env.Set("NORVANE_VERBOSE", "1");
  server.OnPrefix("DELETE", "/", [](const nv::standin::Recorded&) { return Answer{204, "", ""}; });
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    auto reqs = ApiRequests();
    // The server's record grows with each case, so the expected size grows too. The check is fatal
    // because back() below needs at least one request.
    ASSERT_EQ(reqs.size(), ++sent);
    const auto& req = reqs.back();
    EXPECT_EQ(req.method, "DELETE");
    EXPECT_EQ(req.path, c.path);
    // The space after the path makes the match cover the whole path, so a longer logged address
    // would not pass.
    EXPECT_NE(r.err.find("DELETE " + server.base_url() + c.path + " "), std::string::npos) << r.err;
  }
}

TEST_F(Operations, WrongArgumentCountIsAUsageErrorBeforeAnyRequest) {
  RunResult r = Run({"clusters", "describe"});
  EXPECT_EQ(r.code, 64);
  // A wrong count is found before the command's action starts, so the usage goes to standard
  // output and the message to standard error. Failures inside the action print no usage.
  EXPECT_TRUE(r.out.starts_with("Usage:\n  norvane clusters describe {cluster-id}")) << r.out;
  EXPECT_NE(r.err.find("accepts 1 arg(s), received 0"), std::string::npos) << r.err;
  EXPECT_TRUE(ApiRequests().empty());
}

TEST_F(Operations, QueryParametersFromArgumentsAndFlags) {
  server.On("GET", "/orgs/org-1/loki/api/v1/query_range", Answer{200, "application/json", "{}"});
  server.On("GET", "/orgs/org-1/prometheus/api/v1/query_range", Answer{200, "application/json", "{}"});
  // Returns the query string as it was sent, still encoded, so that escaping and parameter order
  // are checked as well.
  auto query_of = [&](std::vector<std::string> args) {
    RunResult r = Run(std::move(args));
    EXPECT_EQ(r.code, 0) << r.err;
    return ApiRequests().back().query;
  };
  const api::Operation* logs_query = api::FindOperation("query-logs");
  ASSERT_NE(logs_query, nullptr);
  EXPECT_EQ(query_of({"logs", "query", "{app=\"x\"}"}), "query=%7Bapp%3D%22x%22%7D");
  // An empty argument is still a given one and is sent as "query=". The limit appears only because
  // its flag was used; the case above has none.
  EXPECT_EQ(query_of({"logs", "query", "", "--limit", "50"}), "query=&limit=50");
  // Arguments fill the parameters by position, and the colons of the timestamp become %3A.
  EXPECT_EQ(query_of({"metrics", "query-range", "up", "2024-01-01T00:00:00Z", "1700000000", "30s"}),
            "query=up&start=2024-01-01T00%3A00%3A00Z&end=1700000000&step=30s");
}

TEST_F(Operations, ObservabilityNeedsAnOrganization) {
  h.env.Unset("NORVANE_ORGANIZATION_ID");
  RunResult r = Run({"logs", "labels"});
  EXPECT_EQ(r.code, 64);
  EXPECT_NE(r.err.find("the active profile has no organization_id; add a profile with norvane auth add-profile"),
            std::string::npos)
      << r.err;
  // Looks at all requests, not only those to the API, to show that the command fails before it
  // even asks for a token.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Operations, MissingProfileIsAnAuthError) {
  // Without the access token variables the command falls back to the stored profile named default,
  // and the harness has none.
  for (const char* var : {"NORVANE_ACCESS_TOKEN_ID", "NORVANE_ACCESS_TOKEN_SECRET"}) h.env.Unset(var);
  RunResult r = Run({"clusters", "list"});
  EXPECT_EQ(r.code, 77);
  // The report is JSON, so the quotes around the profile name are preceded by backslashes. The raw
  // string keeps them in the expected text.
  EXPECT_NE(r.err.find(R"(profile \"default\" not found)"), std::string::npos) << r.err;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Operations, BodiesFromFlagsDocumentsAndStdin) {
  server.OnPrefix("POST", "/v1/", [](const nv::standin::Recorded&) { return Answer{201, "application/json", "{}"}; });
  server.OnPrefix("PUT", "/v1/", [](const nv::standin::Recorded&) { return Answer{200, "application/json", "{}"}; });
  server.OnPrefix("PATCH", "/orgs/", [](const nv::standin::Recorded&) { return Answer{200, "application/json", "{}"}; });

  ASSERT_EQ(Run({"invites", "create", "--email", "a@b.c"}).code, 0);
  EXPECT_EQ(ApiRequests().back().body, R"({"email":"a@b.c"})");
  EXPECT_EQ(ApiRequests().back().header("content-type"), "application/json");

  // A flag given with an empty value is still sent, unlike the role left out of the run above.
  ASSERT_EQ(Run({"invites", "create", "--email", "a@b.c", "--role", ""}).code, 0);
  EXPECT_EQ(ApiRequests().back().body, R"({"email":"a@b.c","role":""})");

  ASSERT_EQ(Run({"logs", "settings", "update", "--retention-days", "30"}).code, 0);
  EXPECT_EQ(ApiRequests().back().method, "PATCH");
  // The number has no quotes: an integer flag becomes a JSON number.
  EXPECT_EQ(ApiRequests().back().body, R"({"retention_days":30})");

  // A document piped into standard input, no -f: the flag overrides its field, nested blocks stay.
  h.stdin_terminal = false;
  // The YAML sets tier to free and the flag sets it to pro, so the body shows which one wins. The
  // nested numbers and the address range also show how YAML scalars are typed.
  h.stdin_text = "name: demo\ntier: free\nnetworking:\n  cidr: 10.0.0.0/16\n  size: 30\n";
  ASSERT_EQ(Run({"clusters", "update", "c1", "--tier", "pro"}).code, 0);
  EXPECT_EQ(ApiRequests().back().body, R"({"name":"demo","networking":{"cidr":"10.0.0.0/16","size":30},"tier":"pro"})");

  // A document from a file with a flag of the same key: the flag wins; <>& are escaped.
  auto file = h.home.Write("invite.json", R"({"email":"doc@x", "note":"<b> & c"})");
  // Standard input counts as a terminal again, so the document can come only from the file.
  h.stdin_terminal = true;
  ASSERT_EQ(Run({"invites", "create", "-f", file.string(), "--email", "flag@x"}).code, 0);
  EXPECT_EQ(ApiRequests().back().body, R"({"email":"flag@x","note":"\u003cb\u003e \u0026 c"})");

  // At a terminal with neither document nor flags: no body at all.
  size_t before = ApiRequests().size();
  ASSERT_EQ(Run({"invites", "create"}).code, 0);
  // One more request proves that this run was sent, so the empty body below is not left over from
  // an earlier one.
  ASSERT_EQ(ApiRequests().size(), before + 1);
  EXPECT_EQ(ApiRequests().back().body, "");
  EXPECT_EQ(ApiRequests().back().header("content-type"), "");
}

TEST_F(Operations, BodyFailuresAreUsageErrors) {
  // Messages are matched as they appear inside the JSON report, which is why some hold a doubled
  // backslash before n or an escaped quote.
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string message;
  } cases[] = {
      {{"roadmap", "vote", "r1", "--value", "1"}, "",
       "this operation replaces the entire resource, so the full desired state must be provided via -f "},
      {{"clusters", "update", "c1", "-f", "-"}, "   \n\t",
       "this operation replaces the entire resource"},
      {{"invites", "create", "-f", "-"}, "- a\n- b\n", "could not parse request body as YAML or JSON: "},
      {{"invites", "create", "-f", "-"}, "{unclosed: [", "could not parse request body as YAML or JSON: "},
      {{"invites", "create", "-f", "/nonexistent/doc.yaml"}, "",
       "open /nonexistent/doc.yaml: No such file or directory"},
      {{"invites", "create", "-f", "/tmp"}, "", "read /tmp: is a directory"},
      {{"invites", "create", "-f", "-"}, "[1, 2]\n",
       "could not parse request body as YAML or JSON: the document is an array, not a mapping"},
      {{"invites", "create", "-f", "-"}, "email: a@b\nweight: .inf\n",
       "could not parse request body as YAML or JSON: json: unsupported value: +Inf"},
      {{"clusters", "update", "c1", "-f", "-"}, " \n",
       "Tip: fetch the current state, edit it, then pipe it back:\\n  ... describe "},
      {{"tickets", "create-ticket", "--attachments", "/nonexistent/a.png"}, "",
       "opening attachment \\\"/nonexistent/a.png\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    h.stdin_text = c.stdin_text;
    // A case without text acts as an interactive start. Blank text still counts as piped input,
    // and the cases with only whitespace show that it is treated as no document.
    h.stdin_terminal = c.stdin_text.empty();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.out, "") << "the run action has started: no usage text";
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Checked once after the loop, since a request from any of the cases would still be on record.
  EXPECT_TRUE(ApiRequests().empty());
}

TEST_F(Operations, MultipartTicketWithPayloadAndFilesInOrder) {
  server.On("POST", "/v1/tickets", Answer{201, "application/json", R"({"id":"t1"})"});
  // The length is given because the first byte is NUL and would end a C string. The seven bytes
  // finish with CR, LF and two dashes, which is how a multipart delimiter begins, so the content
  // must survive looking like one.
  std::string binary("\0\x01\xff\r\n--", 7);
  auto a = h.home.Write("dir/first.bin", binary);
  auto b = h.home.Write("second.txt", "hello");
  // Both files go in one flag separated by a comma, and their order there is the order of the
  // parts.
  RunResult r = Run({"tickets", "create-ticket", "--category", "billing", "--body", "help",
                     "--attachments", a.string() + "," + b.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto req = Only();
  EXPECT_TRUE(req.header("content-type").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(req.parts.size(), 3u);
  // The fields come first as one JSON part, then the files. A file is sent under its base name, so
  // the dir folder does not show in first.bin.
  EXPECT_EQ(req.parts[0].name, "payload");
  EXPECT_EQ(req.parts[0].content, R"({"body":"help","category":"billing"})");
  EXPECT_EQ(req.parts[1].name, "attachments");
  EXPECT_EQ(req.parts[1].filename, "first.bin");
  EXPECT_EQ(req.parts[1].content, binary);
  EXPECT_EQ(req.parts[2].filename, "second.txt");
}

TEST_F(Operations, AnswersByShapeAndContentType) {
  // One row per kind of answer. An empty 204 prints null for describe but nothing for list, and
  // describe refuses an array because it expects an object. In the row with the trailing comma,
  // the bracket that should have been a value is at offset 18, counted from 0. Server text such as
  // the HTML of the 502 is folded to single spaces and escaped in the report.
  struct Case {
    std::vector<std::string> args;
    Answer answer;
    int code;
    std::string out;
    std::string err_part;
  } cases[] = {
      {{"clusters", "describe", "x"}, {204, "", ""}, 0, "null\n", ""},
      {{"clusters", "list"}, {204, "", ""}, 0, "", ""},
      {{"clusters", "list"}, {200, "application/yaml", "- id: a\n  n: 1\n"}, 0,
       "[\n  {\n    \"id\": \"a\",\n    \"n\": 1\n  }\n]\n", ""},
      {{"clusters", "list"}, {200, "text/plain", "hello"}, 76, "", "Not sure how to unmarshal text/plain"},
      {{"clusters", "describe", "x"}, {200, "application/json", "[1]"}, 76, "", "\"protocol\""},
      {{"clusters", "list"}, {200, "application/json", "{bad"}, 76, "", "\"protocol\""},
      // A list is written as it is read, exactly as the whole document would be.
      {{"clusters", "list"}, {200, "application/json", R"([{"b":1,"a":"x<"},[], null])"}, 0,
       "[\n  {\n    \"a\": \"x<\",\n    \"b\": 1\n  },\n  [],\n  null\n]\n", ""},
      {{"clusters", "list"}, {200, "application/json", " [ ] "}, 0, "[]\n", ""},
      {{"clusters", "list"}, {200, "application/json", R"([{"a":1}, {"b":2},])"}, 76, "",
       "invalid character ']' looking for beginning of value at offset 18"},
      {{"clusters", "describe", "x"}, {404, "application/json", R"({"code":404,"message":"cluster not found"})",
        {{"X-Request-Id", "rid-7"}}},
       66, "", "\"message\": \"cluster not found\""},
      {{"clusters", "list"}, {502, "text/html", "<html>\n<body>Bad   gateway</body></html>"}, 75, "",
       "the server responded with HTTP 502: \\u003chtml\\u003e \\u003cbody\\u003eBad gateway"},
      {{"clusters", "list"}, {401, "application/json", "{}"}, 77, "", "norvane auth add-profile"},
      {{"clusters", "list"}, {409, "application/json", "{}"}, 1, "", "\"conflict\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + std::to_string(c.answer.status) + " " + c.answer.content_type);
    // Registered again for every case under the same prefix, which serves both list and describe.
    // The test relies on the newest answer replacing the earlier one.
    server.OnPrefix("GET", "/v1/clusters", [&](const nv::standin::Recorded&) { return c.answer; });
    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Rows with an empty err_part pass this check whatever was written, since an empty string is
    // found in any text.
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

TEST_F(Operations, QueryBuildsOnlyWhatItNeedsWhileHooksSeeTheWholeAnswer) {
  server.On("GET", "/v1/clusters",
            Answer{200, "application/json",
                   R"([{"name":"a","status":"active","region":"eu","spec":{"n":1}},)"
                   R"({"name":"b","status":"off","region":"us"},{"name":"c","status":"active"}])"});
  // Of the three members a and c are active, so just their names remain and the spec and region of
  // the others play no part.
  RunResult r = Run({"clusters", "list", "--query", "[?status=='active'].name", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[\n  \"a\",\n  \"c\"\n]\n");

  // An after-response hook gets every member, whatever the query keeps.
  std::string seen;
  // The second argument gets the App of this run, which lets the test add a hook under the
  // operation's key list-clusters.
  r = h.Run({"clusters", "list", "--query", "[0].name"}, [&seen](App& app) {
    app.hooks().after["list-clusters"].push_back(
        [&seen](std::string_view, const config::Store&, const http::Response&, std::optional<doc::Value> result) {
          // Reads the first member inside the hook. The query asks for its name alone, so seeing
          // region, spec and status here shows that the hook ran on the full answer.
          auto text = doc::ToJson(result->as_list()[0]);
          seen = text ? *text : "";
          return result;
        });
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\"a\"\n");
  EXPECT_EQ(seen, R"({"name":"a","region":"eu","spec":{"n":1},"status":"active"})");
}

TEST_F(Operations, AQueryThatCannotCompileIsRefusedBeforeAnythingIsSent) {
  server.On("POST", "/v1/users", Answer{201, "application/json", R"({"id":"u1"})"});
  server.On("GET", "/v1/clusters", Answer{200, "application/json", "[]"});
  // A command with a body and one without, since a refused query matters most where the request
  // would have created something.
  const std::vector<std::string> commands[] = {
      {"users", "create", "--email", "a@b.c", "--password", "pw"},
      {"clusters", "list"},
  };
  for (const auto& command : commands) {
    for (const char* query : {"[?", "foo[", "a.`bad"}) {
      SCOPED_TRACE(command[0] + " " + command[1] + " -q " + query);
      std::vector<std::string> args = command;
      // The command is copied first, so each query is added to a clean command line.
      args.insert(args.end(), {"-q", query});
      RunResult r = Run(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_EQ(r.out, "");
      // A query that does not compile is reported as kind internal with exit code 1, not as a
      // usage error with 64.
      EXPECT_NE(r.err.find("\"internal\""), std::string::npos) << r.err;
      EXPECT_TRUE(ApiRequests().empty());
    }
  }
  // A query that compiles but fails on the answer still fails after the request, with the same code.
  RunResult r = Run({"clusters", "list", "-q", "abs(`\"x\"`)"});
  EXPECT_EQ(r.code, 1) << r.err;
  // The six refused runs, two commands with three queries each, sent nothing, so the single
  // request belongs to this last run.
  EXPECT_EQ(ApiRequests().size(), 1u);
}

TEST_F(Operations, RawAttachmentBytesGoStraightToStdout) {
  // 3 MiB, which is 3145728 bytes, so the answer is far larger than a typical read buffer.
  std::string bytes(3 << 20, '\0');
  // Since 7 is odd, the pattern goes through all 256 byte values before it repeats. NUL, newlines
  // and bytes that are not valid UTF-8 are therefore included.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  server.OnPrefix("GET", "/v1/tickets/", [&](const nv::standin::Recorded&) {
    return Answer{200, "application/octet-stream", bytes};
  });
  RunResult r = Run({"tickets", "get-ticket-attachment", "t1", "att1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Compared with == inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(r.out == bytes) << "raw bytes, unchanged, nothing formatted";
}

TEST_F(Operations, TransportFailuresAreNetworkErrors) {
  // A server is started only to learn a free port and is destroyed at the end of the block, which
  // leaves a port where nothing listens.
  int closed_port = 0;
  {
    nv::standin::Server gone;
    closed_port = gone.port();
  }
  h.env.Set("NORVANE_SERVER", "http://127.0.0.1:" + std::to_string(closed_port) + "/v1");
  RunResult r = Run({"clusters", "list"});
  EXPECT_EQ(r.code, 75);
  EXPECT_NE(r.err.find("could not connect to the API server"), std::string::npos) << r.err;

  // The port is open but speaks plain HTTP, so the TLS handshake fails. That ends with the same
  // code as a refused connection.
  h.env.Set("NORVANE_SERVER", "https://127.0.0.1:" + std::to_string(server.port()) + "/v1");
  RunResult tls = Run({"clusters", "list"});
  EXPECT_EQ(tls.code, 75) << tls.err;
}

TEST_F(Operations, VerboseBodyLogHidesSecretsButSendsThem) {
  server.On("POST", "/v1/users", Answer{201, "application/json", "{}"});
  h.env.Set("NORVANE_VERBOSE", "1");
  RunResult r = Run({"users", "create", "--email", "a@b.c", "--password", "hunter22"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(R"(Request body: {"email":"a@b.c","password":"**HIDDEN**"})"), std::string::npos)
      << r.err;
  // The check covers the whole of standard error, so the password may not appear in any other log
  // line either.
  EXPECT_EQ(r.err.find("hunter22"), std::string::npos) << r.err;
  EXPECT_EQ(Only().body, R"({"email":"a@b.c","password":"hunter22"})");
}

TEST_F(Operations, VerboseFormLogHidesSecretsOfThePayloadButSendsThem) {
  server.On("POST", "/v1/tickets", Answer{201, "application/json", R"({"id":"t1"})"});
  h.env.Set("NORVANE_VERBOSE", "1");
  // The secret comes from a document and not from a flag, and its key db_password only contains
  // the word password, so hiding has to work from the names of the payload's fields.
  auto payload = h.home.Write("payload.json", R"({"body":"help","category":"db","db_password":"hunter22"})");
  auto attachment = h.home.Write("notes.txt", "see above");
  RunResult r = Run({"tickets", "create-ticket", "-f", payload.string(), "--attachments", attachment.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("hunter22"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(R"("db_password":"**HIDDEN**")"), std::string::npos) << r.err;
  // The text of an attachment is logged as it is; only the payload's fields are masked.
  EXPECT_NE(r.err.find("see above"), std::string::npos) << r.err;
  auto req = Only();
  ASSERT_EQ(req.parts.size(), 2u);
  EXPECT_NE(req.parts[0].content.find(R"("db_password":"hunter22")"), std::string::npos) << req.parts[0].content;
}

TEST_F(Operations, EveryCommandShowsFilenameExactlyWhenItHasABody) {
  // Goes through the catalogue itself, so an operation added there is covered without a change
  // here.
  for (const api::Operation& op : api::Operations()) {
    std::vector<std::string> args;
    // Splits the group at its spaces, as the command line needs one argument per word: "clusters
    // fleets" gives two. An empty group gives none.
    for (std::string_view g = op.group; !g.empty();) {
      size_t sp = g.find(' ');
      args.emplace_back(g.substr(0, sp));
      g = sp == std::string_view::npos ? std::string_view() : g.substr(sp + 1);
    }
    // The short usage starts with the command's own name, followed by its arguments. Without a
    // space the whole text is the name.
    std::string usage = api::ShortUsage(op);
    args.push_back(usage.substr(0, usage.find(' ')));
    args.push_back("--help");
    RunResult r = h.Run(args);
    SCOPED_TRACE(op.key);
    ASSERT_EQ(r.code, 0);
    bool has_filename = r.out.find("-f, --filename string") != std::string::npos;
    EXPECT_EQ(has_filename, op.body != api::BodyKind::None) << r.out;
    // Attachments belong to multipart operations alone, so the flag has to be missing from those
    // with a JSON body or none.
    EXPECT_EQ(r.out.find("--attachments") != std::string::npos, op.body == api::BodyKind::Multipart);
  }
}

}  // namespace
}  // namespace nv::app
