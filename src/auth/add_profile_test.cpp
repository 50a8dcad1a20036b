/*
 * Tests adding profiles at three levels: whole command lines through fx.Run, the AddProfile action
 * with hand-made options, and SaveProfile in forked processes. An AuthFixture supplies the
 * configuration directory, the streams and the settings; its credentials file, standard input and
 * directory are prepared before Start. The cases then look at the file on disk, the error record,
 * the printed text and the profile as GetProfile sees it in memory. Refusals are checked against
 * the file's exact former bytes, since a failed run must change nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <signal.h>
#include <thread>

#include "auth/auth_test_support.hpp"
#include "auth/commands.hpp"
#include "errors/cli_error.hpp"
#include "errors/report.hpp"

namespace nv::auth {
namespace {

using testfx::AuthFixture;

// Options as the user command would build them: one key, and two arguments because the name comes
// first, so `org` lands under organization_id.
AddProfileOptions UserProfile(std::string name, std::string org) {
  AddProfileOptions opts;
  opts.type = "user";
  opts.keys = {"organization_id"};
  opts.args = {std::move(name), std::move(org)};
  return opts;
}

// Permission bits only. A failed stat gives 0, which matches neither 0600 nor 0700, so a missing
// file fails the comparison.
unsigned Mode(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(AddProfile, WritesSortedIndentedPrivateFile) {
  AuthFixture fx;
  // The line ending must not become part of the secret: "s3cret" is what the file holds. The user
  // profile added first has no secret key, so this input is still there for the token profile.
  fx.SetStdin("s3cret\r\n", false);
  fx.Start();
  // "Dev.Box" is stored as "dev-box", and --default-output-format under the key output_format.
  ASSERT_TRUE(fx.Run({"auth", "add-profile", "user", "Dev.Box", "org-1", "--api-server", "https://api.local",
                      "--default-output-format", "yaml"})
                  .has_value());
  ASSERT_TRUE(fx.Run({"auth", "add", "token", "ci", "org-2", "tid", "--token-secret-stdin", "--auth-server",
                      "https://auth.local", "--observability-server", "https://obs.local"})
                  .has_value());
  // Compared as a whole, so order, two-space indentation and the missing final newline all count.
  // "ci" was added second but sorts first.
  EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
            "{\n"
            "  \"profiles\": {\n"
            "    \"ci\": {\n"
            "      \"auth_server\": \"https://auth.local\",\n"
            "      \"observability_server\": \"https://obs.local\",\n"
            "      \"organization_id\": \"org-2\",\n"
            "      \"token_id\": \"tid\",\n"
            "      \"token_secret\": \"s3cret\",\n"
            "      \"type\": \"token\"\n"
            "    },\n"
            "    \"dev-box\": {\n"
            "      \"api_server\": \"https://api.local\",\n"
            "      \"organization_id\": \"org-1\",\n"
            "      \"output_format\": \"yaml\",\n"
            "      \"type\": \"user\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(Mode(fx.credentials_json()), 0600u);
  EXPECT_EQ(Mode(fx.world.config_dir), 0700u);
  EXPECT_EQ(fx.out.text(), "");  // nothing printed on success
  EXPECT_EQ(fx.err.text(), "");
  EXPECT_EQ(fx.user.refreshes + fx.token.refreshes, 0);  // no login takes place
}

TEST(AddProfile, ReAddingKeepsOtherKeysProfilesAndMembers) {
  AuthFixture fx;
  // The names with capitals (Settings, Theme, Extra) are written back in lower case, while their
  // values stay as they are.
  fx.WriteCredentials("credentials.json", R"({
    "Settings": {"Theme": "dark"},
    "profiles": {
      "dev": {"type": "user", "organization_id": "old", "api_server": "https://api.kept", "Extra": "x"},
      "other": {"type": "user", "organization_id": "o"}
    }})");
  fx.Start();
  // "DEV" means the stored "dev". The command supplies just type and organization_id, so
  // api_server and the extra member have to come from the old profile. --force skips the question.
  ASSERT_TRUE(fx.Run({"auth", "add-profile", "user", "DEV", "new", "--force"}).has_value());
  EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
            "{\n"
            "  \"profiles\": {\n"
            "    \"dev\": {\n"
            "      \"api_server\": \"https://api.kept\",\n"
            "      \"extra\": \"x\",\n"
            "      \"organization_id\": \"new\",\n"
            "      \"type\": \"user\"\n"
            "    },\n"
            "    \"other\": {\n"
            "      \"organization_id\": \"o\",\n"
            "      \"type\": \"user\"\n"
            "    }\n"
            "  },\n"
            "  \"settings\": {\n"
            "    \"theme\": \"dark\"\n"
            "  }\n"
            "}");
  // The profiles read later in the same run see the file's and the new values together.
  fx.config.Set("profile", "other");
  EXPECT_EQ(GetProfile(fx.world).at("organization_id"), "o");
  // The setting "profile" selects what GetProfile returns, so switching it reads both profiles
  // from one store.
  fx.config.Set("profile", "dev");
  EXPECT_EQ(GetProfile(fx.world).at("api_server"), "https://api.kept");
}

// Replacing a profile loses what it held: without a terminal only --force
// does it; at one the question comes before any secret is asked for.
TEST(AddProfile, AnExistingNameIsReplacedOnlyWhenForcedOrConfirmed) {
  constexpr std::string_view kExisting = R"({"profiles": {"ci": {"type": "token", "organization_id": "old"}}})";
  // No newline at the end: the answer is typed on the same line.
  const std::string question = "Profile \"ci\" already exists. Replace it? [y/N] ";
  struct Case {
    std::string name;
    bool terminal;
    std::string answer;
    std::vector<std::string> extra;
    bool replaced;
    std::string err;
  };
  // The expected error output also fixes the order: the question comes first and the prompt for
  // the secret after it. When the input ends without an answer, a newline closes the question's
  // line. The forced row at a terminal shows the secret's prompt alone.
  const std::vector<Case> cases = {
      {"no terminal", false, "", {}, false, ""},
      {"no terminal, forced", false, "s3cret", {"--force", "--token-secret-stdin"}, true, ""},
      {"yes", true, "y\n", {}, true, question + "Enter token-secret: \n"},
      {"YES", true, " YES \n", {}, true, question + "Enter token-secret: \n"},
      {"no", true, "n\n", {}, false, question},
      {"enter means no", true, "\n", {}, false, question},
      {"input ends", true, "", {}, false, question + "\n"},
      {"forced at a terminal", true, "", {"--force"}, true, "Enter token-secret: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture fx;
    fx.WriteCredentials("credentials.json", kExisting);
    fx.SetStdin(c.answer, c.terminal);
    fx.Start();
    std::vector<std::string> line = {"auth", "add-profile", "token", "CI", "new", "tid"};
    // The extra flags go after the positional arguments, so the first six words are the same in
    // each row.
    line.insert(line.end(), c.extra.begin(), c.extra.end());
    auto st = fx.Run(line);
    EXPECT_EQ(fx.err.text(), c.err);
    if (c.replaced) {
      ASSERT_TRUE(st.has_value()) << st.error().text();
      // Selects the profile by its stored lower-case name, though the command line said "CI".
      fx.config.Set("profile", "ci");
      EXPECT_EQ(GetProfile(fx.world).at("organization_id"), "new");
      continue;
    }
    ASSERT_FALSE(st.has_value());
    const CLIError rec = ReportedRecord(st.error());
    EXPECT_EQ(rec.Kind, ErrKind::Conflict);
    EXPECT_EQ(rec.ExitCode(), 1);
    // The message tells a declined question from one that could not be asked. The hint about
    // --force belongs to the second alone, because a person who said no needs no advice on how to
    // do it anyway.
    EXPECT_EQ(rec.Message, c.terminal ? "profile \"ci\" was left as it is" : "profile \"ci\" already exists");
    EXPECT_EQ(rec.Hint, c.terminal ? "" : "Add --force to replace it.");
    EXPECT_EQ(fx.prompts, 0);  // no secret asked for a profile that stays
    EXPECT_EQ(testing::ReadFile(fx.credentials_json()), kExisting);
  }
}

TEST(AddProfile, UsageLinesAndFlags) {
  AuthFixture fx;
  fx.Start();
  // The child is looked up as "add", yet its usage line below prints "add-profile".
  cli::Command* add = fx.root.FindChild("auth")->FindChild("add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->short_desc, "Add user profile for authentication");
  cli::Command* user = add->FindChild("user");
  cli::Command* token = add->FindChild("token");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(user->use, "user [flags] <name> <organization-id>");
  EXPECT_EQ(user->short_desc, "Add a new user authentication profile");
  EXPECT_EQ(token->use, "token [flags] <name> <organization-id> <token-id> [<token-secret>]");
  EXPECT_EQ(token->UseLine(), "norvane auth add-profile token [flags] <name> <organization-id> <token-id> [<token-secret>]");
  // A user profile has no secret among its values, so it gets no flag for reading one.
  EXPECT_EQ(user->Flags().Lookup("token-secret-stdin"), nullptr);
  // The name has to agree with what SecretStdinFlag builds: "token-secret" plus "-stdin".
  const cli::Flag* stdin_flag = token->Flags().Lookup("token-secret-stdin");
  ASSERT_NE(stdin_flag, nullptr);
  EXPECT_EQ(stdin_flag->usage(), "Read the token secret from standard input instead of a command-line argument");
  EXPECT_EQ(token->Flags().Lookup("observability-server")->usage(),
            "Override Norvane Observability server for this profile");
  EXPECT_EQ(token->Flags().Lookup("default-output-format")->usage(),
            "Default output format for this profile [json, yaml, table]");
  EXPECT_EQ(token->Flags().Lookup("auth-server")->usage(), "Override auth server for this profile");
  EXPECT_EQ(token->Flags().Lookup("api-server")->usage(), "Override API server for this profile");
}

TEST(AddProfile, WrongArgumentCountsAreRejectedBeforeAnythingIsWritten) {
  // The words "user" and "token" select the command and are not counted, so {"user", "p"} is one
  // argument. The token command takes three or four because its secret may come from elsewhere.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"user", "p"}, "accepts between 2 and 2 arg(s), received 1"},
      {{"user", "p", "org", "extra"}, "accepts between 2 and 2 arg(s), received 3"},
      {{"token", "p", "org"}, "accepts between 3 and 4 arg(s), received 2"},
      {{"token", "p", "org", "id", "secret", "extra"}, "accepts between 3 and 4 arg(s), received 5"},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(want);
    AuthFixture fx;
    fx.Start();
    std::vector<std::string> line = {"auth", "add-profile"};
    line.insert(line.end(), args.begin(), args.end());
    auto st = fx.Run(line);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), want);
    // The fixture wrote no credentials file, so its existence would mean that the refused run had
    // saved something.
    EXPECT_FALSE(std::filesystem::exists(fx.credentials_json()));
  }
}

TEST(AddProfile, SecretFromEachSource) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string stdin_text;
    bool terminal;
    std::string want_secret, want_err;
    int want_prompts;
  };
  // Line endings are stripped but the space inside "s3 cret" stays. In the last row standard input
  // is empty: "typed secret" comes from the fixture's password function, and the prompt count of 1
  // shows that it was called.
  const std::vector<Case> cases = {
      {"stdin flag, line endings stripped", {"--token-secret-stdin"}, "s3 cret\r\n\r\n", false, "s3 cret", "", 0},
      {"stdin flag wins over a terminal", {"--token-secret-stdin"}, "piped", true, "piped", "", 0},
      {"positional with a warning",
       {"pos-secret"},
       "",
       true,
       "pos-secret",
       "WARNING: passing token-secret as a command-line argument is insecure; it can appear in `ps` output and "
       "shell history. Use --token-secret-stdin instead.\n",
       0},
      {"prompt at a terminal, trimmed", {}, "", true, "typed secret", "Enter token-secret: \n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture fx;
    fx.SetStdin(c.stdin_text, c.terminal);
    fx.Start();
    std::vector<std::string> line = {"auth", "add-profile", "token", "ci", "org", "tid"};
    line.insert(line.end(), c.extra.begin(), c.extra.end());
    ASSERT_TRUE(fx.Run(line).has_value());
    // A second fixture that shares nothing but the directory: the secret it finds must have come
    // from the file, not from the memory of the first run.
    AuthFixture reader;
    reader.world.config_dir = fx.world.config_dir;
    reader.Start();
    reader.config.Set("profile", "ci");
    EXPECT_EQ(GetProfile(reader.world).at("token_secret"), c.want_secret);
    EXPECT_EQ(fx.err.text(), c.want_err);
    EXPECT_EQ(fx.prompts, c.want_prompts);
    EXPECT_EQ(fx.out.text(), "");
  }
}

// Standard input that fails on each read. It also says it is no character device, so it does not
// pass for a terminal.
class FailingReader final : public io::Reader {
 public:
  Result<std::string> ReadAll() override { return Fail("read /dev/stdin: input/output error"); }
  Result<size_t> Read(char*, size_t) override { return Fail("read /dev/stdin: input/output error"); }
  Result<bool> IsCharDevice() override { return false; }
};

// The action itself, without the command wrapper that ends the process.
TEST(AddProfile, RefusedProfilesWriteNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::vector<std::string> args;
    std::vector<std::string> stdin_keys;
    std::string format;
    bool failing_stdin;
    ErrKind kind;
    std::string message, hint;
  };
  // Both spellings are mixed on purpose, as keys may come with dashes or underscores; "token-id"
  // is stored as token_id.
  const std::vector<std::string> token_keys = {"organization_id", "token-id", "token-secret"};
  // Each row has one reason to fail. The first has three arguments for three keys, so the secret,
  // which would be argument 3, is missing. The second supplies "sec", leaving the format as the
  // only fault. The third asks for two secrets from the same input, which can be read to its end
  // just once.
  const std::vector<Case> cases = {
      {"missing secret without a terminal", token_keys, {"ci", "org", "tid"}, {}, "", false, ErrKind::Usage,
       "token-secret is required",
       "Provide it with --token-secret-stdin (e.g. `printf %s \"$SECRET\" | … --token-secret-stdin`), from an "
       "interactive terminal, or as a positional argument."},
      {"invalid default output format", token_keys, {"ci", "org", "tid", "sec"}, {}, "xml", false, ErrKind::Usage,
       "invalid output format \"xml\"", "Valid formats are: auto, json, yaml, table."},
      {"two secrets from standard input", {"organization_id", "api-secret", "password"}, {"ci", "org"},
       {"api-secret", "password"}, "", false, ErrKind::Usage, "only one secret can be read from standard input", ""},
      {"standard input unreadable", token_keys, {"ci", "org", "tid"}, {"token-secret"}, "", true, ErrKind::Internal,
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture fx;
    fx.WriteCredentials("credentials.json", R"({"profiles": {"ci": {"type": "token", "organization_id": "kept"}}})");
    fx.Start();
    FailingReader failing;
    // The cast gives both branches of the conditional the same pointer type. The false says that
    // standard input is no terminal, so a missing secret is an error instead of a prompt.
    SecretSources secrets{c.failing_stdin ? static_cast<io::Reader*>(&failing) : &fx.in, &fx.err, false,
                          fx.registry->read_password};
    AddProfileOptions opts;
    opts.type = "token";
    opts.keys = c.keys;
    opts.args = c.args;
    opts.default_output_format = c.format;
    opts.stdin_keys.insert(c.stdin_keys.begin(), c.stdin_keys.end());
    opts.force = true;  // past the question about replacing "ci": its values are what is refused
    auto st = AddProfile(fx.world, secrets, opts);
    ASSERT_FALSE(st.has_value());
    // The record is searched for within the returned error, which may wrap it.
    const CLIError* rec = st.error().Find<CLIError>();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Kind, c.kind);
    EXPECT_EQ(rec->Op, "add-profile");
    // The row for the unreadable input leaves its message empty, so the cause is compared through
    // headline() instead.
    if (c.failing_stdin) {
      EXPECT_EQ(rec->headline(), "read /dev/stdin: input/output error");
    } else {
      EXPECT_EQ(rec->Message, c.message);
    }
    EXPECT_EQ(rec->Hint, c.hint);
    // Usage errors exit with 64; the internal error of the unreadable input exits with 1.
    EXPECT_EQ(rec->ExitCode(), c.kind == ErrKind::Usage ? 64 : 1);
    EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
              R"({"profiles": {"ci": {"type": "token", "organization_id": "kept"}}})");
    fx.config.Set("profile", "ci");
    // The file alone would not show this: a later step of the same run reads the profile from
    // memory.
    EXPECT_EQ(GetProfile(fx.world).at("organization_id"), "kept");  // nor changed in memory
  }
}

TEST(AddProfile, UnreadableCredentialsFileIsNeverReplaced) {
  // One JSON text cut off in the middle and one YAML text with an open bracket. The first
  // character decides which file name each is written under.
  for (std::string_view broken : {"{\"profiles\": {\"a\": ", "profiles: [unclosed"}) {
    SCOPED_TRACE(broken);
    AuthFixture fx;
    auto file = fx.WriteCredentials(std::string_view(broken).starts_with("{") ? "credentials.json" : "credentials.yml",
                                    broken);
    fx.Start();
    // No password function is given: a user profile has no secret, so none is asked for.
    SecretSources secrets{&fx.in, &fx.err, false, {}};
    auto st = AddProfile(fx.world, secrets, UserProfile("p", "org"));
    ASSERT_FALSE(st.has_value());
    // The error has to name the file, or the user would not know which one to repair.
    EXPECT_NE(st.error().text().find(file.string()), std::string::npos) << st.error().text();
    EXPECT_EQ(testing::ReadFile(file), broken);
    // For the YAML case a new JSON file beside the broken one would be just as wrong as
    // overwriting it.
    if (file != fx.credentials_json()) {
      EXPECT_FALSE(std::filesystem::exists(fx.credentials_json()));
    }
  }
}

TEST(AddProfile, UnknownConfigurationDirectoryIsAnError) {
  AuthFixture fx;
  // An empty path stands for a directory that could not be determined. It is cleared before Start,
  // so no file is loaded from the fixture's own directory.
  fx.world.config_dir.clear();
  fx.Start();
  SecretSources secrets{&fx.in, &fx.err, false, {}};
  auto st = AddProfile(fx.world, secrets, UserProfile("p", "org"));
  ASSERT_FALSE(st.has_value());
  // The leading "add-profile: " is the operation name that AddProfile wraps around the store's
  // error.
  EXPECT_EQ(st.error().text(),
            "add-profile: cannot locate the credentials file: the user's configuration directory is unknown");
}

// Through the command: the refusal is the run's only output, returned for the
// frame to print with the usage exit code; nothing is written.
TEST(AddProfile, RefusalIsReturnedForTheFrameToPrint) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"token", "ci", "org", "tid"},
       "{\n"
       "  \"error\": {\n"
       "    \"kind\": \"usage\",\n"
       "    \"operation\": \"add-profile\",\n"
       "    \"message\": \"token-secret is required\",\n"
       "    \"hint\": \"Provide it with --token-secret-stdin (e.g. `printf %s \\\"$SECRET\\\" | … "
       "--token-secret-stdin`), from an interactive terminal, or as a positional argument.\"\n"
       "  }\n"
       "}\n"},
      {{"user", "ci", "org", "--default-output-format", "xml"},
       "{\n"
       "  \"error\": {\n"
       "    \"kind\": \"usage\",\n"
       "    \"operation\": \"add-profile\",\n"
       "    \"message\": \"invalid output format \\\"xml\\\"\",\n"
       "    \"hint\": \"Valid formats are: auto, json, yaml, table.\"\n"
       "  }\n"
       "}\n"},
  };
  for (const auto& [args, printed] : cases) {
    SCOPED_TRACE(args.back());
    AuthFixture fx;
    // Chooses the format in which the error is printed below; it is unrelated to the refused
    // --default-output-format.
    fx.config.Set("output-format", "json");
    fx.Start();
    std::vector<std::string> line = {"auth", "add-profile"};
    line.insert(line.end(), args.begin(), args.end());
    auto st = fx.Run(line);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(fx.out.text(), "");  // no usage
    CLIError rec = ReportedRecord(st.error());
    EXPECT_EQ(rec.ExitCode(), 64);
    io::StringWriter shown;
    // Does the frame's part by hand: the record goes into a string, in the format the setting asks
    // for.
    FormatError(rec, shown, false, errorFormat(fx.config.GetString("output-format"), true));
    EXPECT_EQ(shown.text(), printed);
    EXPECT_FALSE(std::filesystem::exists(fx.credentials_json()));
  }
}

TEST(AddProfile, LinkedCredentialsFileStaysALinkAndItsTargetIsUpdated) {
  AuthFixture fx;
  auto real = fx.dir.Write("dotfiles/credentials.json", R"({"profiles": {"old": {"type": "user"}}})");
  std::filesystem::create_directories(fx.world.config_dir);
  // The link exists before Start, so both the loading and the saving go through it.
  ASSERT_EQ(::symlink(real.c_str(), fx.credentials_json().c_str()), 0);
  fx.Start();
  SecretSources secrets{&fx.in, &fx.err, false, {}};
  ASSERT_TRUE(AddProfile(fx.world, secrets, UserProfile("new", "org-n")).has_value());
  // Renaming a new copy over the link's own path would leave a regular file here and the target
  // unchanged, so the save has to follow the link first.
  EXPECT_TRUE(std::filesystem::is_symlink(fx.credentials_json()));
  const std::string text = testing::ReadFile(real);
  // The old profile must still be in the target beside the new one: the file was merged, not
  // started afresh.
  EXPECT_NE(text.find("\"old\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"org-n\""), std::string::npos) << text;
  EXPECT_EQ(Mode(real), 0600u);
}

TEST(AddProfile, MembersOfAnyShapeAndNullsAreKept) {
  AuthFixture fx;
  // An object where a string is expected, nulls at three depths and a list holding a null: values
  // that a rewrite based on plain strings would drop or change.
  fx.WriteCredentials("credentials.json", R"({
    "profiles": {
      "dev": {"type": "user", "token_id": {}, "token_secret": null, "tags": [1, null]},
      "gone": null
    },
    "later": null
  })");
  fx.Start();
  SecretSources secrets{&fx.in, &fx.err, false, {}};
  AddProfileOptions opts = UserProfile("dev", "org");
  // "dev" exists and there is no terminal to ask at, so without this the run would end with a
  // conflict.
  opts.force = true;
  ASSERT_TRUE(AddProfile(fx.world, secrets, opts).has_value());
  // Apart from the sorting and the layout, organization_id is the one addition.
  EXPECT_EQ(testing::ReadFile(fx.credentials_json()),
            "{\n"
            "  \"later\": null,\n"
            "  \"profiles\": {\n"
            "    \"dev\": {\n"
            "      \"organization_id\": \"org\",\n"
            "      \"tags\": [\n"
            "        1,\n"
            "        null\n"
            "      ],\n"
            "      \"token_id\": {},\n"
            "      \"token_secret\": null,\n"
            "      \"type\": \"user\"\n"
            "    },\n"
            "    \"gone\": null\n"
            "  }\n"
            "}");
}

TEST(AddProfile, FileARewriteWouldDamageIsRefusedAndLeftAsItIs) {
  struct Case {
    std::string content;
    std::string why;
  };
  const Case cases[] = {
      {R"({"profiles": {"a": {"type": "user"}}, "profiles": {"b": {"type": "user"}}})",
       "has the member \"profiles\" more than once"},
      {R"({"profiles": {"a": {"type": "user", "Type": "token"}}})", "has the member \"profiles.a.type\" more than once"},
      {R"({"list": [{"k": 1}, {"k": 2, "k": 3}]})", "has the member \"list.k\" more than once"},
      // A name spelled with an escape is the same name.
      {R"({"profiles": {"team": {"type": "user"}, "t\u0065am": {"type": "token"}}})",
       "has the member \"profiles.team\" more than once"},
      {R"({"pro\u0066iles": {"a": {}}, "Profiles": {"b": {}}})", "has the member \"profiles\" more than once"},
      // Bytes that are no UTF-8 read as U+FFFD, so these two names are one.
      {"{\"profiles\": {\"p\xff\": {}, \"p\xfe\": {}}}", "has the member \"profiles.p\xef\xbf\xbd\" more than once"},
      {R"({"profiles": ["p"]})", "has \"profiles\" that is not an object"},
      {R"({"profiles": {"p": "text"}})", "has the profile \"p\" that is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    AuthFixture fx;
    auto file = fx.WriteCredentials("credentials.json", c.content);
    fx.Start();
    SecretSources secrets{&fx.in, &fx.err, false, {}};
    auto st = AddProfile(fx.world, secrets, UserProfile("p", "org"));
    ASSERT_FALSE(st.has_value());
    // The path and the reason are matched as one piece, so the message must say which file is
    // meant right before saying what is wrong with it.
    EXPECT_NE(st.error().text().find("credentials file " + file.string() + " " + c.why), std::string::npos)
        << st.error().text();
    EXPECT_EQ(testing::ReadFile(file), c.content);
  }
  // The same members in different objects are no repetition.
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", R"({"profiles": {"a": {"type": "user"}, "b": {"type": "user"}}})");
  fx.Start();
  SecretSources secrets{&fx.in, &fx.err, false, {}};
  EXPECT_TRUE(AddProfile(fx.world, secrets, UserProfile("p", "org")).has_value());
}

// A separate process, as a separate run of the program is, with its own
// credentials store over the fixture's files; `write` never returns.
template <class Write>
pid_t ForkWriter(const AuthFixture& fx, Write write) {
  // Returns 0 in the child and -1 on failure; the callers assert that the result is not negative
  // before they wait for it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The copied world would still point at the fixture's store, so the child gets an empty one
    // and shares nothing with the others except the files.
    config::Store credentials;
    AuthWorld world = fx.world;
    world.credentials = &credentials;
    // The callback must leave the process itself or be killed. A child that returned from here
    // would go on running the rest of the test as a second copy.
    write(world);
    ::_exit(0);
  }
  return pid;
}

// Separate processes, as separate runs of the program are: each re-reads the
// file under the lock, so every profile survives however the runs interleave.
TEST(AddProfile, ConcurrentRunsKeepEveryProfile) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", R"({"profiles": {"first": {"type": "user"}}})");
  constexpr int kRuns = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    // The exit status is the child's one way to report: 0 when the save succeeded. A failed
    // expectation inside it would not reach the parent.
    pid_t pid = ForkWriter(fx, [i](AuthWorld& world) {
      auto st = SaveProfile(world, "p" + std::to_string(i), {{"type", "user"}, {"organization_id", "o"}});
      ::_exit(st.has_value() ? 0 : 1);
    });
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  // The waiting starts after all eight are running, so their saves can overlap.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The status holds an exit code only if the child exited normally, hence the order of the two
    // checks.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Reads the result from disk through a fresh fixture, as the first one was not started.
  AuthFixture next;
  next.world.config_dir = fx.world.config_dir;
  next.Start();
  std::set<std::string> names;
  const doc::Value listed = listProfilesData(next.world);
  for (const auto& item : listed.as_list()) names.emplace(item.find("name")->as_string());
  // Nine names in all: "first" and p0 to p7. A run that wrote back an outdated copy of the file
  // would erase a name saved in between.
  std::set<std::string> want = {"first"};
  for (int i = 0; i < kRuns; ++i) want.insert("p" + std::to_string(i));
  EXPECT_EQ(names, want) << testing::ReadFile(fx.credentials_json());
  // The lock lies beside the file under the same name plus ".lock", and the last writer must take
  // it away.
  EXPECT_FALSE(std::filesystem::exists(fx.credentials_json().string() + ".lock"));
}

// Finds the temporary copies by their prefix. The directory has to exist, or the iterator throws;
// the order of the names is unspecified, so callers rely on their number or on there being none.
std::vector<std::string> Temporaries(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(".credentials.json.tmp-")) found.push_back(e.path().filename());
  }
  return found;
}

// Writers killed mid-write leave their temporary copies (every secret in
// them) and their lock; the next run clears both and writes as usual.
TEST(AddProfile, LeftoversOfKilledWritersAreRemovedByTheNextRun) {
  AuthFixture fx;
  fx.WriteCredentials("credentials.json", R"({"profiles": {}})");
  // 1 << 22 is 4194304 bytes, or 4 MiB.
  const std::string big(1 << 22, 's');  // long enough a write to be caught in it
  int leftovers = 0;
  // A kill may land between two saves, when no temporary copy exists, so it is tried up to 20
  // times until one is left behind.
  for (int attempt = 0; attempt < 20 && leftovers == 0; ++attempt) {
    pid_t writer = ForkWriter(fx, [&big](AuthWorld& world) {
      while (true) (void)SaveProfile(world, "big", {{"token_secret", big}});
    });
    ASSERT_GE(writer, 0);
    // Waits for a copy to appear, for at least one second in total (5000 times 200 microseconds),
    // and kills the writer as soon as one is seen.
    for (int poll = 0; poll < 5000 && Temporaries(fx.world.config_dir).empty(); ++poll) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    // Once the child has been waited for it can no longer finish or remove its copy, so the count
    // below is final.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    leftovers = static_cast<int>(Temporaries(fx.world.config_dir).size());
  }
  // Without a leftover the checks below would pass without having tested the removal.
  ASSERT_GT(leftovers, 0) << "no writer was caught mid-write";

  fx.Start();
  SecretSources secrets{&fx.in, &fx.err, false, {}};
  // An ordinary save must do the clearing. It must also not be held up by the lock of a process
  // that is gone.
  ASSERT_TRUE(AddProfile(fx.world, secrets, UserProfile("after", "org")).has_value());
  EXPECT_EQ(Temporaries(fx.world.config_dir), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(fx.credentials_json().string() + ".lock"));
  // Clearing up is not enough: the new profile must have been written in the same run.
  EXPECT_NE(testing::ReadFile(fx.credentials_json()).find("\"after\""), std::string::npos);
}

}  // namespace
}  // namespace nv::auth
