#include "auth/registry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "auth/auth_test_support.hpp"
#include "output/logger.hpp"
#include "errors/cli_error.hpp"
#include "errors/report.hpp"
#include "standin/server.hpp"

namespace nv::auth {
namespace {

using testfx::AuthFixture;
using testfx::FakeHandler;
using testfx::FakeState;

// "dev" and "ci" lead to the two registered handlers. "odd" has a type that no handler is
// registered for and "untyped" has none, which gives two different errors. "blank" has an empty
// secret, which the listing shows as empty instead of masked.
constexpr std::string_view kProfiles = R"({"profiles": {
  "dev": {"type": "user", "organization_id": "org-d", "auth_server": "https://auth.dev",
          "api_server": "https://api.dev", "observability_server": "https://obs.dev"},
  "ci": {"type": "token", "organization_id": "org-c", "token_id": "id", "token_secret": "hush"},
  "blank": {"type": "token", "token_secret": ""},
  "odd": {"type": "ldap", "organization_id": "o"},
  "untyped": {"organization_id": "o"}
}})";

TEST(ListProfiles, JsonShowsEverythingButSecretValues) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", kProfiles);
  fx.env.Set("NORVANE_PROFILE", "CI");  // chosen as typed, stored lower-case
  fx.Start();
  // Goes through the short name `ls`, so the alias is covered along with the output.
  ASSERT_TRUE(fx.Run({"auth", "ls"}).has_value());
  // The printer sorts the members, which is why "active" comes before "name" here although
  // listProfilesData puts the name first. "ci" is the active one even though the variable says
  // "CI".
  EXPECT_EQ(fx.out.text(),
            "[\n"
            "  {\n"
            "    \"active\": false,\n"
            "    \"name\": \"blank\",\n"
            "    \"token_secret\": \"\",\n"
            "    \"type\": \"token\"\n"
            "  },\n"
            "  {\n"
            "    \"active\": true,\n"
            "    \"name\": \"ci\",\n"
            "    \"organization_id\": \"org-c\",\n"
            "    \"token_id\": \"id\",\n"
            "    \"token_secret\": \"********\",\n"
            "    \"type\": \"token\"\n"
            "  },\n"
            "  {\n"
            "    \"active\": false,\n"
            "    \"api_server\": \"https://api.dev\",\n"
            "    \"auth_server\": \"https://auth.dev\",\n"
            "    \"name\": \"dev\",\n"
            "    \"observability_server\": \"https://obs.dev\",\n"
            "    \"organization_id\": \"org-d\",\n"
            "    \"type\": \"user\"\n"
            "  },\n"
            "  {\n"
            "    \"active\": false,\n"
            "    \"name\": \"odd\",\n"
            "    \"organization_id\": \"o\",\n"
            "    \"type\": \"ldap\"\n"
            "  },\n"
            "  {\n"
            "    \"active\": false,\n"
            "    \"name\": \"untyped\",\n"
            "    \"organization_id\": \"o\"\n"
            "  }\n"
            "]\n");
  // No notice belongs on standard error when there are profiles to list.
  EXPECT_EQ(fx.err.text(), "");
}

TEST(ListProfiles, TableHidesServerColumns) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json",
                      R"({"profiles": {"dev": {"type": "user", "organization_id": "org-d",
                          "auth_server": "https://auth.dev", "api_server": "https://api.dev",
                          "observability_server": "https://obs.dev"}}})");
  // Same data path as the JSON listing; only the format differs, and with it which columns are
  // shown.
  fx.config.Set("output-format", "table");
  fx.Start();
  ASSERT_TRUE(fx.Run({"auth", "list-profiles", "--profile", "dev"}).has_value());
  // The three server members are in the file but get no column, and each heading is the member
  // name in capitals with spaces for underscores.
  EXPECT_EQ(fx.out.text(),
            "NAME  ACTIVE  ORGANIZATION ID  TYPE\n"
            "dev   true    org-d            user\n");
}

TEST(ListProfiles, NoProfilesGiveANoticeAndAnEmptyResult) {
  // The notice goes to standard error, so a script reading standard output still gets a valid
  // empty list, "[]", in JSON.
  for (auto [format, want] : {std::pair{"json", "[]\n"}, std::pair{"table", "No results.\n"}}) {
    SCOPED_TRACE(format);
    AuthFixture fx;
    fx.config.Set("output-format", format);
    fx.Start();
    ASSERT_TRUE(fx.Run({"auth", "list-profiles"}).has_value());
    EXPECT_EQ(fx.err.text(), "No profiles configured. Use `norvane auth add-profile` to add one.\n");
    EXPECT_EQ(fx.out.text(), want);
  }
  AuthFixture fx;
  fx.Start();
  // The command takes no positional arguments, and a surplus one is reported as an unknown command
  // under its full path.
  auto st = fx.Run({"auth", "list-profiles", "extra"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "unknown command \"extra\" for \"norvane auth list-profiles\"");
}

TEST(AuthRegistry, ResolveAuthHandlerByProfileType) {
  const std::string missing_hint =
      "Run `norvane auth add-profile` to create one, or set NORVANE_ACCESS_TOKEN_ID, NORVANE_ACCESS_TOKEN_SECRET, "
      "and NORVANE_ORGANIZATION_ID environment variables. See https://docs.norvane.cloud/cli/authentication for "
      "more information.";
  struct Case {
    std::string profile;
    std::string want_handler;  // "" for an error
    std::string message, hint;
  };
  // "nope" and "untyped" share one message and hint, since without a nameless handler a profile
  // lacking a type is as unusable as an absent one. "odd" does exist, so its hint is to create it
  // again.
  const std::vector<Case> cases = {
      {"dev", "user", "", ""},
      {"ci", "token", "", ""},
      {"nope", "", "profile \"nope\" not found", missing_hint},
      {"untyped", "", "profile \"untyped\" not found", missing_hint},
      {"odd", "", "no handler for auth type \"ldap\" in profile \"odd\"",
       "Re-create the profile with `norvane auth add-profile`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    AuthFixture fx;
    fx.WriteCredentials("credentials.json", kProfiles);
    AuthRegistry& reg = fx.Start();
    // Set after Start on purpose: the handler is looked up at the call, not fixed when the
    // registry is built.
    fx.config.Set("profile", c.profile);
    auto h = reg.resolveAuthHandler();
    if (!c.want_handler.empty()) {
      ASSERT_TRUE(h.has_value());
      // Compares pointers: the result must be the registered object itself.
      EXPECT_EQ(*h, reg.handler(c.want_handler));
      continue;
    }
    ASSERT_FALSE(h.has_value());
    // Looks for the record inside the error, as the code that reports errors needs kind and hint
    // and not just a text.
    const CLIError* rec = h.error().Find<CLIError>();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Kind, ErrKind::Auth);
    // The exit code follows from the auth kind, so both kinds of lookup failure end the program
    // with 77.
    EXPECT_EQ(rec->ExitCode(), 77);
    EXPECT_EQ(rec->Message, c.message);
    EXPECT_EQ(rec->Hint, c.hint);
  }
}

TEST(AuthRegistry, EnvironmentProfileUsesTheTokenHandler) {
  AuthFixture fx;
  fx.env.Set("NORVANE_ACCESS_TOKEN_ID", "id");
  fx.env.Set("NORVANE_ACCESS_TOKEN_SECRET", "secret");
  // No credentials file is written, so the type "token" can only come from the environment
  // profile.
  AuthRegistry& reg = fx.Start();
  auto h = reg.resolveAuthHandler();
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, reg.handler("token"));
}

TEST(AuthRegistry, RegistrationMistakesAreProgrammingErrors) {
  AuthFixture fx;
  AuthRegistry& reg = fx.Start();
  FakeState bad;
  // A secret key ahead of a plain one breaks the declaration order that UseAuth insists on.
  bad.keys = {"client-secret", "organization_id"};
  EXPECT_THROW(reg.UseAuth("bad", std::make_unique<FakeHandler>(bad)), std::logic_error);
  FakeState dup;
  // The keys are in order here, which leaves the name "user", already taken by the fixture's
  // handler, as the only reason to throw.
  dup.keys = {"organization_id"};
  EXPECT_THROW(reg.UseAuth("user", std::make_unique<FakeHandler>(dup)), std::logic_error);
}

TEST(AuthRegistry, NamelessHandlerMakesAddProfileItsCommand) {
  AuthFixture fx;
  // Built by hand instead of with fx.Start(), whose named handlers would keep this from being a
  // program with a single nameless one.
  AuthRegistry reg(fx.world, fx.root, fx.client, fx.formatter);
  FakeState only;
  // Mixes both spellings on purpose: organization_id appears as <organization-id> in the usage,
  // and api-secret is stored as api_secret.
  only.keys = {"organization_id", "api-secret"};
  reg.UseAuth("", std::make_unique<FakeHandler>(only));
  cli::Command* add = fx.root.FindChild("auth")->FindChild("add-profile");
  EXPECT_EQ(add->use, "add-profile [flags] <name> <organization-id> [<api-secret>]");
  EXPECT_EQ(add->short_desc, "Add a new authentication profile");
  EXPECT_EQ(add->Flags().Lookup("api-secret-stdin")->usage(),
            "Read the api secret from standard input instead of a command-line argument");

  // The secret is asked for from standard input, and the expected file shows it stored as an empty
  // member, not left out. No "type" member is written, since the handler has no name to put there.
  ASSERT_TRUE(fx.Run({"auth", "add-profile", "solo", "org", "--api-secret-stdin"}).has_value());
  EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
            "{\n  \"profiles\": {\n    \"solo\": {\n      \"api_secret\": \"\",\n"
            "      \"organization_id\": \"org\"\n    }\n  }\n}");
  // Its profiles carry no type, and still find the one handler.
  fx.config.Set("profile", "solo");
  auto h = reg.resolveAuthHandler();
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, reg.handler(""));

  FakeState second;
  second.keys = {"organization_id"};
  // add-profile already runs the first nameless handler, so there is no place for another.
  EXPECT_THROW(reg.UseAuth("", std::make_unique<FakeHandler>(second)), std::logic_error);
}

TEST(AuthRegistry, RequestHookAuthorisesEveryRequest) {
  standin::Server server;
  server.On("GET", "/v1/things", standin::Answer{200, "application/json", "{}", {}});
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", kProfiles);
  // The exchange logger, as the log middleware installed before the hook provides it.
  io::StringWriter log_out;
  output::Logger logger(&log_out);
  // Has to be installed before Start, which adds the auth hook: the hook looks for this logger in
  // the exchange context and falls back to another one if it is not there yet.
  fx.client.UseRequest([&](http::Request&, http::Context& ctx) -> Status {
    ctx.Set(std::string(output::kExchangeLogKey), logger.With("request-id", "r1"));
    return {};
  });
  fx.Start();

  // With an empty argument the header is left off, so that the hook has to supply it; otherwise
  // the request arrives at the hook with its own Authorization.
  auto send = [&](std::string authorization) {
    http::Request req;
    req.url = server.base_url() + "/v1/things";
    if (!authorization.empty()) req.headers.Set("Authorization", authorization);
    return fx.client.Do(req);
  };

  // A failed lookup must keep the request from leaving, which the empty request list of the server
  // confirms below.
  fx.config.Set("profile", "nope");
  auto refused = send("");
  ASSERT_FALSE(refused.has_value());
  const CLIError* rec = refused.error().Find<CLIError>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Message, "profile \"nope\" not found");
  EXPECT_TRUE(server.requests().empty());

  // The setting changes between sends on the same client, so the hook has to look up the handler
  // for each request anew. Two requests go out as "dev" and one as "ci".
  fx.config.Set("profile", "dev");
  ASSERT_TRUE(send("").has_value());
  ASSERT_TRUE(send("Basic abc").has_value());
  fx.config.Set("profile", "ci");
  ASSERT_TRUE(send("").has_value());

  auto got = server.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-1");
  // The handler saw this request too, as its count of 2 shows, but left the caller's own header in
  // place.
  EXPECT_EQ(got[1].header("Authorization"), "Basic abc");
  // "tok-1" again, though from the other handler: each fake numbers its own tokens.
  EXPECT_EQ(got[2].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(fx.user.requests, 2);
  EXPECT_EQ(fx.token.requests, 1);
  // The request id is only on the logger taken from the exchange context, so finding it proves
  // that the handler did not get the fallback logger.
  EXPECT_NE(log_out.text().find("\"request-id\":\"r1\""), std::string::npos) << log_out.text();
  EXPECT_NE(log_out.text().find("fake handler saw a request"), std::string::npos) << log_out.text();
}

TEST(AuthRegistry, TokenSourceReusesTheTokenWhileValid) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", kProfiles);
  AuthRegistry& reg = fx.Start();
  fx.config.Set("profile", "ci");
  // With 60 s to run, the token is asked for at 0 s, 49 s and 51 s, which leaves 60, 11 and 9 s.
  // The margin at which it stops counting as valid thus lies between 9 and 11 s.
  fx.token.expiry = fx.now + std::chrono::seconds(60);
  auto source = reg.TokenSource();
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ((*source)->Token()->AccessToken, "tok-1");
  fx.now += std::chrono::seconds(49);  // 11 s left: still valid
  EXPECT_EQ((*source)->Token()->AccessToken, "tok-1");
  fx.now += std::chrono::seconds(2);  // 9 s left: inside the margin
  EXPECT_EQ((*source)->Token()->AccessToken, "tok-2");
  // Three calls but two refreshes: the call at 49 s was answered from the remembered token.
  EXPECT_EQ(fx.token.refreshes, 2);

  fx.token.refresh_error = Error::New("grant refused");
  // Now 171 s after the start, well past the expiry, so the source cannot fall back on its last
  // token and has to pass on the handler's error unchanged.
  fx.now += std::chrono::seconds(120);
  auto failed = (*source)->Token();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "grant refused");

  fx.config.Set("profile", "nope");
  // A missing profile already fails when the source is made, before any token is asked for.
  EXPECT_FALSE(reg.TokenSource().has_value());
}

// Runs `body` with file descriptor 1 on a temporary file and returns what reached it.
std::string CaptureFd1(const std::function<void()>& body) {
  // Text still in the stdio buffer would otherwise be written after the switch and be counted as
  // output of `body`.
  std::fflush(stdout);
  // A writable array, because mkstemp puts the final name in place of the X characters.
  char path[] = "/tmp/nvfd1-XXXXXX";
  int file = ::mkstemp(path);
  // Keeps a second descriptor on the real standard output, the only way back once descriptor 1 has
  // been replaced.
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  body();
  // Flushed before descriptor 1 is restored, so that what `body` printed lands in the file and not
  // on the real output.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  std::string text = testing::ReadFile(path);
  ::unlink(path);
  return text;
}

TEST(AuthRegistry, SilentTokenRefreshKeepsStandardOutputClean) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", kProfiles);
  // Buffers in front of descriptor 1 and is also the program's output stream, so the refresh has a
  // pending buffer to deal with at both ends of the redirection.
  io::FdWriter stdout_writer(STDOUT_FILENO);
  fx.streams.out = &stdout_writer;
  AuthRegistry& reg = fx.Start();
  fx.config.Set("profile", "dev");
  // Noise by three routes: straight to the descriptor, through the stdio buffer and through the
  // program's own writer. The last two would surface after the refresh if their buffers were not
  // emptied while descriptor 1 is still on the null device.
  fx.user.during_refresh = [&] {
    ::write(STDOUT_FILENO, "raw noise\n", 10);
    std::printf("stdio noise\n");
    stdout_writer.Write("buffered noise\n");
  };
  cli::Command cmd("get-token");
  std::string seen = CaptureFd1([&] {
    stdout_writer.Write("before\n");  // buffered, printed before the refresh
    EXPECT_TRUE(reg.SilentTokenRefresh(cmd, {}).has_value());
    stdout_writer.Write("after\n");
    // Must happen inside the capture; later the buffered "after" would go to the real standard
    // output.
    stdout_writer.Flush();
  });
  // Nothing of the noise is left, and the text written before the refresh is neither lost nor
  // moved behind the later line.
  EXPECT_EQ(seen, "before\nafter\n");
  EXPECT_EQ(fx.user.refreshes, 1);
}

TEST(AuthRegistry, RefreshesOutsideACommandWarnAlwaysAndLogDebugOnlyWhenVerbose) {
  struct Case {
    output::Level level;
    bool debug_shown;
  } cases[] = {{output::Level::Warn, false}, {output::Level::Debug, true}};
  // Both levels go through the same two refreshes; the warning is expected in each, the debug line
  // only at Debug.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug_shown ? "verbose" : "quiet");
    AuthFixture fx;
    fx.WriteCredentials("credentials.json", kProfiles);
    io::StringWriter log_text;
    output::Logger logger(&log_text);
    logger.SetLevel(c.level);
    // Handed over through the world, where refreshes outside a request get their logger, and set
    // before the registry starts.
    fx.world.logger = &logger;
    AuthRegistry& reg = fx.Start();
    fx.config.Set("profile", "dev");
    fx.user.log_during_refresh = [](const output::Logger& log) {
      log.Warn().Msg("could not keep the token");
      log.Debug().Msg("asking the token endpoint");
    };
    cli::Command cmd("get-token");
    ASSERT_TRUE(reg.SilentTokenRefresh(cmd, {}).has_value());
    // The second way to refresh without a request. A new source remembers no token, so its first
    // Token() call reaches the handler and logs again.
    auto source = reg.TokenSource();
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE((*source)->Token().has_value());
    const std::string seen = log_text.text();
    size_t first = seen.find("could not keep the token");
    ASSERT_NE(first, std::string::npos) << seen;
    // Searching from one past the first hit finds only a second warning, so a refresh that stayed
    // silent is noticed.
    EXPECT_NE(seen.find("could not keep the token", first + 1), std::string::npos) << "both refreshes warn: " << seen;
    EXPECT_EQ(seen.find("asking the token endpoint") != std::string::npos, c.debug_shown) << seen;
    EXPECT_EQ(fx.out.text(), "");
  }
}

TEST(AuthRegistry, SilentRefreshFailureIsClassified) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", kProfiles);
  AuthRegistry& reg = fx.Start();
  fx.config.Set("profile", "ci");
  // The tag and the status carry the meaning here: the raw oauth2 text is replaced by
  // "authentication failed", while 401 is kept and the operation is added.
  fx.token.refresh_error = Error::Tagged(ErrTag::TokenRefused, "oauth2: cannot fetch token: 401 Unauthorized", 401);
  auto st = reg.RefreshTokenSilently();
  ASSERT_FALSE(st.has_value());
  const CLIError* rec = st.error().Find<CLIError>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Kind, ErrKind::Auth);
  EXPECT_EQ(rec->Op, "auth get-token");
  EXPECT_EQ(rec->Message, "authentication failed");
  EXPECT_EQ(rec->Status, 401);
}

// As the pre-run of a command, a failed refresh is the command's only output: it
// comes back for the frame to print, without the usage and without running the command.
TEST(AuthRegistry, SilentRefreshFailureIsReturnedForTheFrameToPrint) {
  struct Case {
    const char* profile;
    std::string printed;  // as the frame prints it with standard output piped
  };
  // The two failures arise at different points. "nope" fails in the handler lookup, before any
  // refresh, and so has no operation or status. "ci" finds its handler and fails in the refresh,
  // where the error is classified and gets both.
  const Case cases[] = {
      {"nope",
       "{\n"
       "  \"error\": {\n"
       "    \"kind\": \"auth\",\n"
       "    \"message\": \"profile \\\"nope\\\" not found\",\n"
       "    \"hint\": \"Run `norvane auth add-profile` to create one, or set NORVANE_ACCESS_TOKEN_ID, "
       "NORVANE_ACCESS_TOKEN_SECRET, and NORVANE_ORGANIZATION_ID environment variables. See "
       "https://docs.norvane.cloud/cli/authentication for more information.\"\n"
       "  }\n"
       "}\n"},
      {"ci",
       "{\n"
       "  \"error\": {\n"
       "    \"kind\": \"auth\",\n"
       "    \"operation\": \"auth get-token\",\n"
       "    \"status\": 401,\n"
       "    \"message\": \"authentication failed\",\n"
       "    \"hint\": \"Your session has expired or is invalid. Run `norvane auth add-profile` to re-authenticate.\"\n"
       "  }\n"
       "}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    AuthFixture fx;
    fx.WriteCredentials("credentials.json", kProfiles);
    AuthRegistry& reg = fx.Start();
    fx.config.Set("profile", c.profile);
    // Matters only for "ci"; with "nope" the token handler is not reached.
    fx.token.refresh_error = Error::Tagged(ErrTag::TokenRefused, "oauth2: cannot fetch token", 401);
    // Set by the command body alone, so it shows whether the failed pre-run really kept the
    // command from running.
    bool ran = false;
    auto cmd = std::make_unique<cli::Command>("get-token", "Get a token", [&ran](cli::Command&, const cli::Args&) {
      ran = true;
      return Status{};
    });
    cmd->pre_run = [&reg](cli::Command& c, const cli::Args& args) { return reg.SilentTokenRefresh(c, args); };
    fx.root.AddCommand(std::move(cmd));

    auto st = fx.Run({"get-token"});
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(ran);
    EXPECT_EQ(fx.out.text(), "");  // no usage
    EXPECT_EQ(fx.err.text(), "");
    // Turns the returned error into the record to print, so the expected text covers the whole way
    // from the refresh to the user. Nothing was written to either stream until then.
    CLIError rec = ReportedRecord(st.error());
    EXPECT_EQ(rec.ExitCode(), 77);
    io::StringWriter printed;
    FormatError(rec, printed, false, errorFormat(fx.config.GetString("output-format"), false));
    EXPECT_EQ(printed.text(), c.printed);
  }
}

}  // namespace
}  // namespace nv::auth
