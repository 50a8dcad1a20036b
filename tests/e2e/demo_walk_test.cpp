// The built program against the demo service, every operation of the
// catalogue run as a person types it: one row per operation, walked in an
// order that makes the stateful chains (create → list → describe → update →
// delete → describe is not found) and checked against the answer's shape. The
// table must name every operation, so an operation without a demo answer (or
// without a row) fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "api/catalogue.hpp"
#include "doc/json.hpp"
#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using nv::doc::Value;
using Outcome = nv::testing::ShellOutcome;
using nv::testing::ShellQuoteForTest;

// Also the target of the link made in DemoWorld. It has to be an absolute path for that, because a
// relative link target is looked up from the link's own directory.
const std::string kBinary = nv::testing::kBinary;

/// The program on PATH as `norvane`, a home of its own, and the demo service
/// on loopback with access-token credentials in the environment.
class DemoWorld {
 public:
  // The bin directory has to exist before the link can be made in it. The link is what lets the
  // rows say "norvane" as a person would type it; either call throws on failure, so no test runs
  // with half a setup.
  DemoWorld() {
    nv::standin::AddDemoApi(server_);
    fs::create_directories(dir_.path() / "bin");
    fs::create_symlink(kBinary, dir_.path() / "bin" / "norvane");
  }

  /// Runs a command line with "{name}" replaced by vars[name].
  Outcome Run(const std::string& command_line) const {
    const std::string h = dir_.path().string();
    const std::string base = server_.base_url();
    // PATH starts with the private bin directory, so "norvane" is the built program even if
    // another one is installed. The system directories follow for echo and the like. All three
    // server addresses lead to the one demo server.
    const std::string env = "PATH=" + ShellQuoteForTest(h + "/bin") + ":/usr/bin:/bin HOME=" + h +
                            " XDG_CONFIG_HOME=" + h + "/config XDG_CACHE_HOME=" + h + "/cache NORVANE_SERVER=" + base +
                            "/v1 NORVANE_AUTH_SERVER=" + base + " NORVANE_OBSERVABILITY_SERVER=" + base +
                            " NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo"
                            " NORVANE_ORGANIZATION_ID=" +
                            std::string(nv::standin::kDemoOrganizationId) + " ";
    // Every command of a pipeline gets the environment.
    std::string line = Expand(command_line);
    // A shell assignment covers just the command it stands before, so the line is cut at its pipes
    // and env is put before each part: "a | b" becomes "env a | env b". The cut is made on the
    // text without regard to quotes, so an argument must not contain a bar with a space on both
    // sides. The filter |= "503" in the logs query is left whole because an equals sign follows
    // its bar.
    std::string with_env;
    size_t start = 0;
    // The separator is three characters long, so the next part starts at bar + 3.
    for (size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
      with_env += env + line.substr(start, bar - start) + " | ";
    // The part after the last pipe, or the whole line when there is none.
    with_env += env + line.substr(start);
    // Runs in the world's own directory, so a row can name files such as fleet.yaml, written there
    // by Write, without a path.
    return nv::testing::RunShellLine("cd " + ShellQuoteForTest(h) + " && " + with_env, dir_.path());
  }

  /// Runs a command that must succeed with JSON on standard output; its value.
  Value Json(const std::string& command_line) const {
    // Failures are recorded with the command line, and the caller then gets a null value. Str, Int
    // and Column turn what is missing into values that the checks can compare, so one failed
    // command does not end the test.
    Outcome o = Run(command_line);
    EXPECT_EQ(o.code, 0) << command_line << "\n" << o.err;
    auto v = nv::doc::ParseJson(o.out);
    EXPECT_TRUE(v.has_value()) << command_line << "\n" << o.out;
    return v ? *v : Value();
  }

  /// The exit status of a describe that must find nothing: 66, said as not_found.
  void ExpectNotFound(const std::string& command_line) const {
    // Adds -o json itself, so callers pass the command without it. The output option also makes
    // the error on standard error JSON, which the search for the kind depends on.
    Outcome o = Run(command_line + " -o json");
    // The message shows the command with its variables filled in, so it can be seen which id was
    // asked for.
    EXPECT_EQ(o.code, 66) << Expand(command_line) << "\n" << o.out << o.err;
    EXPECT_NE(o.err.find("\"kind\": \"not_found\""), std::string::npos) << o.err;
  }

  // Names that are not in vars stay as typed. That is why selectors such as {app="vision-api"} and
  // the {tier: 'basic'} of a query pass through, and also why a row run before the one that sets
  // its variable would send the braces themselves.
  std::string Expand(std::string s) const {
    for (const auto& [name, value] : vars) {
      const std::string key = "{" + name + "}";
      // The search starts again from the beginning after a replacement, so a value must not
      // contain its own "{name}", or the loop would not end.
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
  }

  void Write(const std::string& name, const std::string& content) const { dir_.Write(name, content); }
  const nv::standin::Server& server() const { return server_; }

  // The state carried along the walk: a check stores an id or code here and later rows use it in
  // their command line. Reading a name with [] that was not set adds it as an empty string, and
  // Expand would then replace it with nothing.
  std::map<std::string, std::string> vars;

 private:
  nv::testing::TempDir dir_;
  nv::standin::Server server_;
};

// Gives an empty string for a missing member and for one that is not a string. A comparison with
// "" thus accepts a cleared member as well as an absent one.
std::string Str(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m != nullptr && m->is_string() ? std::string(m->as_string()) : std::string();
}
int64_t Int(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  // The fallback is a number that the checks do not expect. Zero or -1 would not do, since both
  // are real answers for your_vote.
  return m != nullptr && m->is_number() ? m->as_int() : -999;
}
// Returns a reference into v, or to one shared null value, so calls can be nested without a null
// check at each level. The reference lasts as long as v does: the result for a temporary, such as
// a value from Json, may be used within the same expression but must not be kept.
const Value& At(const Value& v, std::string_view key) {
  static const Value kNull;
  const Value* m = v.find(key);
  return m != nullptr ? *m : kNull;
}
/// The strings `key` of the elements of a list.
std::vector<std::string> Column(const Value& list, std::string_view key) {
  // Each element gives one entry, an empty one if it lacks the member, so positions agree with the
  // list. A value that is not a list gives an empty vector.
  std::vector<std::string> out;
  if (list.is_list())
    for (const Value& e : list.as_list()) out.push_back(Str(e, key));
  return out;
}
// For checks where the position in the list does not matter.
bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One step of the walk. The key finds the operation in the catalogue, whose method and path the
// command's request is then compared with. The check runs only after the command has exited with
// 0.
struct Row {
  std::string_view key;         // the catalogue's operation key
  std::string command;          // as typed; "{name}" from earlier rows
  // Receives the world to run more commands and to store variables, the raw outcome for output
  // that is not JSON, and the parsed answer.
  std::function<void(DemoWorld&, const Outcome&, const Value&)> check;
};

// The walk. Each row's command must exit 0; its check reads the answer (null
// when standard output is empty or not JSON) and may run further commands.
std::vector<Row> Walk() {
  // The table is built anew for each call, and the lambdas capture nothing: what one row leaves
  // for another goes through vars. The test of the keys can therefore build it without a server or
  // a command. The order of the rows is part of the test and can't be changed freely.
  return {
      {"describe-organization", "norvane organization describe -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "id"), nv::standin::kDemoOrganizationId);
         EXPECT_EQ(Str(v, "name"), "Acme Robotics");
       }},
      // ---- clusters and fleets
      {"create-clusters", "norvane clusters create --name edge --region eu-central --tier pro -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "name"), "edge");
         EXPECT_EQ(Str(v, "tier"), "pro");
         EXPECT_EQ(Str(v, "release_channel"), "stable") << "the default";
         // The id of the new cluster, used by the rows up to delete-clusters.
         w.vars["cluster"] = Str(v, "id");
         // The text form of a UUID: 32 hexadecimal digits and 4 hyphens make 36 characters.
         EXPECT_TRUE(std::regex_match(w.vars["cluster"], std::regex("[0-9a-f-]{36}"))) << w.vars["cluster"];
       }},
      {"list-clusters", "norvane clusters list -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The demo starts with three clusters, and a created one comes last.
         EXPECT_EQ(Column(v, "name"), (std::vector<std::string>{"production", "staging", "development", "edge"}));
         EXPECT_TRUE(Has(Column(v, "id"), w.vars["cluster"]));
       }},
      {"describe-clusters", "norvane clusters describe {cluster} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // The host is made from the cluster's name.
         EXPECT_EQ(Str(v, "endpoint"), "https://edge.k8s.norvane.cloud");
         EXPECT_EQ(Str(v, "region"), "eu-central");
         EXPECT_EQ(Str(v, "version_current"), "1.31.4") << "what a self-managed node installs";
       }},
      // Read, change, write back: the pipeline the help shows for a full replace.
      {"update-clusters",
       "norvane clusters describe {cluster} -o yaml -q \"merge(@, {tier: 'basic'})\" | "
       "norvane clusters update {cluster} -f - -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The first command writes the cluster as YAML with the tier changed, and the second
         // reads it from standard input. The name must survive, since a full replace would lose it
         // if the document left it out.
         EXPECT_EQ(Str(v, "tier"), "basic");
         EXPECT_EQ(Str(v, "name"), "edge");
         // Read again with a separate command, to show that the change was stored and not merely
         // echoed in the answer.
         EXPECT_EQ(Str(w.Json("norvane clusters describe {cluster} -o json"), "tier"), "basic");
       }},
      {"get-join-information", "norvane clusters get-join-information {cluster} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // The endpoint of describe-clusters with the port added.
         EXPECT_EQ(Str(v, "endpoint"), "https://edge.k8s.norvane.cloud:6443");
         // The form of a Kubernetes bootstrap token: six characters, a dot and sixteen more.
         EXPECT_TRUE(std::regex_match(Str(v, "bootstrap_token"), std::regex("[a-z0-9]{6}\\.[a-z0-9]{16}")));
         EXPECT_EQ(Str(At(v, "versions"), "kubernetes"), "1.31.4");
       }},
      {"create-fleets", "norvane clusters fleets create {cluster} -f fleet.yaml --scalingprofile aggressive -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // The id comes from fleet.yaml, not from the command line.
         EXPECT_EQ(Str(v, "id"), "workers");
         // fleet.yaml says "conservative", so "aggressive" can only have come from the flag.
         EXPECT_EQ(Str(v, "scalingProfile"), "aggressive") << "the flag overrides the document";
         EXPECT_TRUE(At(At(v, "hetzner"), "enabled").as_bool());
       }},
      {"list-fleets", "norvane clusters fleets list {cluster} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "id"), std::vector<std::string>{"workers"});
       }},
      {"describe-fleets", "norvane clusters fleets describe {cluster} workers -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Str(v, "scalingProfile"), "aggressive"); }},
      // A full replace of the editable fields: the scaling profile the document leaves out
      // returns to its default; the provider block chosen at creation stays.
      {"update-fleets", "norvane clusters fleets update {cluster} workers -f fleet-update.yaml -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The previous value was "aggressive" and fleet-update.yaml has no profile, so this is
         // the default and not a leftover.
         EXPECT_EQ(Str(v, "scalingProfile"), "conservative");
         // The document quotes the 16, which makes it a string in YAML. Str would return an empty
         // string for a number.
         EXPECT_EQ(Str(At(v, "limits"), "cpu"), "16");
         EXPECT_TRUE(At(At(v, "hetzner"), "enabled").as_bool());
         EXPECT_EQ(Str(w.Json("norvane clusters fleets describe {cluster} workers -o json"), "scalingProfile"),
                   "conservative");
       }},
      {"delete-fleets", "norvane clusters fleets delete {cluster} workers",
       [](DemoWorld& w, const Outcome&, const Value&) {
         // Both views have to agree: describe no longer finds the fleet, and the list of the
         // cluster that still exists is empty.
         w.ExpectNotFound("norvane clusters fleets describe {cluster} workers");
         EXPECT_EQ(w.Json("norvane clusters fleets list {cluster} -o json").size(), 0u);
       }},
      {"delete-clusters", "norvane clusters delete {cluster}",
       [](DemoWorld& w, const Outcome&, const Value&) {
         w.ExpectNotFound("norvane clusters describe {cluster}");
         // Compares ids and not names, so it is this very cluster that must be gone.
         EXPECT_FALSE(Has(Column(w.Json("norvane clusters list -o json"), "id"), w.vars["cluster"]));
       }},
      // ---- billing
      {"contact-billing", "norvane billing contact -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "country"), "DE");
         EXPECT_EQ(Str(v, "company"), "Acme Robotics GmbH");
       }},
      {"update-contact",
       "norvane billing contact -o yaml -q \"merge(@, {phone: '+49 30 7654321'})\" | "
       "norvane billing update-contact -f - -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "phone"), "+49 30 7654321");
         // Not touched by the merge, so it shows that the rest of the contact went through the
         // pipe and back unharmed.
         EXPECT_EQ(Str(v, "company"), "Acme Robotics GmbH");
         EXPECT_EQ(Str(w.Json("norvane billing contact -o json"), "phone"), "+49 30 7654321");
       }},
      {"credits-billing", "norvane billing credits -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "code"), std::vector<std::string>{"SIGNUP2025"});
       }},
      {"redeem-billing", "norvane billing redeem --code KUBECON2026 -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The amount is in cents, so 50000 stands for 500 units of the currency.
         EXPECT_EQ(Int(v, "amount_cents"), 50000);
         // The redeemed code is added after the one listed by the row before.
         EXPECT_EQ(Column(w.Json("norvane billing credits -o json"), "code"),
                   (std::vector<std::string>{"SIGNUP2025", "KUBECON2026"}));
       }},
      {"list-invoices-billing", "norvane billing list-invoices -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "number"),
                   (std::vector<std::string>{"ACME-2026-11", "ACME-2026-10", "ACME-2026-09"}))
             << "newest first";
       }},
      {"list-payment-methods-billing", "norvane billing list-payment-methods -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // Stops this check if the size is wrong, before the first element is read.
         ASSERT_EQ(v.size(), 2u);
         // The first method is the default at the start; the next row moves that to the other one.
         EXPECT_TRUE(At(v.as_list()[0], "default").as_bool());
       }},
      {"set-default-payment-method-billing", "norvane billing set-default-payment-method pm_1234 -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_TRUE(At(v, "default").as_bool());
         // The list is read again because the answer shows just the method that was chosen. The
         // first one losing its mark is the other half of the change.
         Value all = w.Json("norvane billing list-payment-methods -o json");
         ASSERT_EQ(all.size(), 2u);
         EXPECT_FALSE(At(all.as_list()[0], "default").as_bool()) << "one default at a time";
       }},
      {"delete-payment-method-billing", "norvane billing delete-payment-method pm_visa4242",
       [](DemoWorld& w, const Outcome&, const Value&) {
         // Runs after pm_1234 became the default, so the method removed here is not the default
         // one.
         EXPECT_EQ(Column(w.Json("norvane billing list-payment-methods -o json"), "id"),
                   std::vector<std::string>{"pm_1234"});
       }},
      {"usage-billing", "norvane billing usage --granularity monthly -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "granularity"), "monthly");
         // One point for each of twelve months.
         EXPECT_EQ(At(v, "series").size(), 12u);
         // The names of the starting clusters; "edge" was deleted earlier in the walk.
         EXPECT_EQ(Column(At(v, "clusters"), "name"),
                   (std::vector<std::string>{"production", "staging", "development"}));
         // Asks just for a positive sum, so the demo's figures can change without breaking the
         // row. A missing total would read as -999 and fail.
         EXPECT_GT(Int(v, "total_cents"), 0);
       }},
      // ---- invites and users: an invite redeemed into an account
      {"create-invites", "norvane invites create --email jane@example.com --role Administrator -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "role"), "Administrator");
         // The code names the invite in the next rows and is what create-users redeems.
         w.vars["invite"] = Str(v, "code");
         // Checked here because an empty code would disappear from the later command lines and
         // make them fail in a less obvious place.
         EXPECT_FALSE(w.vars["invite"].empty());
       }},
      {"list-invites", "norvane invites list -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "email"),
                   (std::vector<std::string>{"new.hire@acme-robotics.example", "jane@example.com"}));
       }},
      {"describe-invites", "norvane invites describe {invite} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "email"), "jane@example.com");
         EXPECT_EQ(Str(v, "organization_id"), nv::standin::kDemoOrganizationId);
       }},
      // The password comes from a file, never from the command line.
      {"create-users", "norvane users create --code {invite} -f user.yaml -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "email"), "jane@example.com");
         // user.yaml names no role, so it can only come from the invite, which was made for an
         // Administrator.
         EXPECT_EQ(Str(v, "role"), "Administrator") << "the invite's role";
         // The password was in the request and must not be in the answer. The check is for the
         // member itself, so even an empty one fails.
         EXPECT_EQ(v.find("password"), nullptr);
         w.vars["user"] = Str(v, "id");
         w.ExpectNotFound("norvane invites describe {invite}");  // redeemed
       }},
      {"list-users", "norvane users list -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // Three people at the start and the one just created.
         EXPECT_EQ(v.size(), 4u);
         EXPECT_TRUE(Has(Column(v, "id"), w.vars["user"]));
       }},
      {"describe-users", "norvane users describe {user} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Str(v, "last_name"), "Doe"); }},
      // A full replace: the last name and role the document leaves out are cleared and reset.
      {"update-users", "norvane users update {user} -f user-update.yaml --status inactive -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "first_name"), "Janet");
         // user-update.yaml has just the email and the first name. Str reads a cleared last name
         // and an absent one alike, and both are accepted.
         EXPECT_EQ(Str(v, "last_name"), "");
         // Was "Administrator" until this update, so it shows the reset to the default role.
         EXPECT_EQ(Str(v, "role"), "User");
         // Comes from the flag, which is combined with the document.
         EXPECT_EQ(Str(v, "status"), "inactive");
       }},
      {"organizations-users", "norvane users organizations jane@example.com -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "id"), std::vector<std::string>{std::string(nv::standin::kDemoOrganizationId)});
         // The role after update-users; before that row it would have been "Administrator".
         EXPECT_EQ(Column(v, "role"), std::vector<std::string>{"User"});
       }},
      {"delete-users", "norvane users delete {user} -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // This delete is asked for its JSON answer, which confirms the removal; the describe
         // after it confirms the effect.
         EXPECT_TRUE(At(v, "deleted").as_bool());
         w.ExpectNotFound("norvane users describe {user}");
       }},
      {"delete-invites", "norvane invites delete new.hire@acme-robotics.example",
       [](DemoWorld& w, const Outcome&, const Value&) {
         // Nothing is left, because the other invite was used up by create-users. This one is
         // named by its email address and not by a code.
         EXPECT_EQ(w.Json("norvane invites list -o json").size(), 0u);
       }},
      // ---- access tokens: the secret only in the answers that make one
      {"create-tokens", "norvane tokens create --name ci-walk --role Administrator -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         w.vars["token"] = Str(v, "id");
         // Kept so that regenerate-tokens can be shown to give a different secret.
         w.vars["secret"] = Str(v, "secret");
         EXPECT_TRUE(std::regex_match(w.vars["secret"], std::regex("nvs_[a-z0-9]{32}"))) << w.vars["secret"];
       }},
      {"list-tokens", "norvane tokens list -o json",
       [](DemoWorld&, const Outcome& o, const Value& v) {
         EXPECT_EQ(Column(v, "name"), (std::vector<std::string>{"ci-deploy", "terraform", "ci-walk"}));
         // Searches the raw output for the word and not one member, so it would also find the
         // secret nested or under a longer name. No token in the list may therefore have "secret"
         // in its name.
         EXPECT_EQ(o.out.find("secret"), std::string::npos);
       }},
      {"describe-tokens", "norvane tokens describe {token} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "role"), "Administrator");
         // The member must be absent, not just empty.
         EXPECT_EQ(v.find("secret"), nullptr);
       }},
      {"update-tokens", "norvane tokens update {token} -f token-update.yaml -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "name"), "ci-walk-eu");
         // token-update.yaml has just a name, and the token was created as Administrator.
         EXPECT_EQ(Str(v, "role"), "User") << "a full replace resets the role left out";
       }},
      {"regenerate-tokens", "norvane tokens regenerate {token} -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_TRUE(Str(v, "secret").starts_with("nvs_"));
         // The old secret was stored by create-tokens, which has to run earlier in the walk.
         EXPECT_NE(Str(v, "secret"), w.vars["secret"]);
       }},
      {"delete-tokens", "norvane tokens delete {token}",
       [](DemoWorld& w, const Outcome&, const Value&) { w.ExpectNotFound("norvane tokens describe {token}"); }},
      // ---- roadmap and feedback
      {"list-roadmap", "norvane roadmap list -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "id"), (std::vector<std::string>{"rm-scale-to-zero", "rm-arm-gpu", "rm-ipv6"}));
       }},
      {"vote-roadmap", "echo 'value: 2' | norvane roadmap vote rm-ipv6 -f - -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The item starts at 41 votes, so a vote of 2 makes 43.
         EXPECT_EQ(Int(v, "votes"), 43);
         // A second vote replaces the first.
         Value again = w.Json("echo 'value: -1' | norvane roadmap vote rm-ipv6 -f - -o json");
         // 43 less the earlier 2 and less 1 makes 40. If the second vote were added to the first,
         // this would be 42.
         EXPECT_EQ(Int(again, "votes"), 40);
         EXPECT_EQ(Int(again, "your_vote"), -1);
       }},
      {"unvote-roadmap", "norvane roadmap unvote rm-ipv6 -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // Taking back the -1 brings 40 to the 41 of the start.
         EXPECT_EQ(Int(v, "votes"), 41);
         // The member must be present with the value 0; a missing one would read as -999.
         EXPECT_EQ(Int(v, "your_vote"), 0);
       }},
      {"suggest-roadmap", "norvane roadmap suggest --text 'Let fleets scale to zero at night.' -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "status"), "in_review");
         // Still the three items of the first list, because the suggestion waits for review.
         EXPECT_EQ(w.Json("norvane roadmap list -o json").size(), 3u) << "reviewed before it appears";
       }},
      {"feedback", "norvane feedback --sentiment positive --message 'Fleets just work.' --source cli -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "source"), "cli");
         EXPECT_EQ(Str(v, "sentiment"), "positive");
       }},
      // ---- tickets, with files
      {"create-ticket",
       "norvane tickets create-ticket --category cluster --body 'Nodes stay NotReady.' --attachments kubelet.log -o "
       "json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // Stored before the assertions, so later rows have the ticket's id even if one of them
         // ends this check early.
         w.vars["ticket"] = Str(v, "id");
         EXPECT_EQ(Str(v, "status"), "open");
         ASSERT_EQ(At(v, "messages").size(), 1u);
         const Value& files = At(At(v, "messages").as_list()[0], "attachments");
         // ASSERT returns from this lambda and not from the test. The walk would go on, but with
         // no attachment id stored, and get-ticket-attachment would then send the braces as typed.
         ASSERT_EQ(files.size(), 1u);
         EXPECT_EQ(Str(files.as_list()[0], "filename"), "kubelet.log");
         w.vars["attachment"] = Str(files.as_list()[0], "id");
       }},
      {"list-tickets", "norvane tickets list -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "id"), (std::vector<std::string>{"TCK-1042", w.vars["ticket"]}));
         // The command gave no subject; the demo takes it from the text of the first message.
         EXPECT_EQ(Column(v, "subject")[1], "Nodes stay NotReady.");
       }},
      {"describe-ticket", "norvane tickets describe-ticket {ticket} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "category"), "cluster");
         EXPECT_EQ(Str(At(v, "messages").as_list()[0], "body"), "Nodes stay NotReady.");
       }},
      {"get-ticket-attachment", "norvane tickets get-ticket-attachment {ticket} {attachment}",
       [](DemoWorld&, const Outcome& o, const Value&) {
         // Compares the raw output with the content of kubelet.log byte for byte, control
         // characters included. The parsed value is ignored because an attachment is not JSON.
         EXPECT_EQ(o.out, "E1210 kubelet: network plugin not ready\n\x01\x02 binary tail\n");
       }},
      {"reply-ticket",
       "norvane tickets reply-ticket {ticket} --body 'Describe attached.' --attachments node.txt -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The answer is the new message and not the ticket, so the ticket is read again to count
         // its messages.
         EXPECT_EQ(Str(v, "body"), "Describe attached.");
         EXPECT_EQ(At(w.Json("norvane tickets describe-ticket {ticket} -o json"), "messages").size(), 2u);
       }},
      {"grant-access-ticket", "norvane tickets grant-access-ticket {ticket} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_TRUE(At(v, "grant_support_access").as_bool()); }},
      {"close-ticket", "norvane tickets close-ticket {ticket} -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // Closing comes last among the ticket rows, since a closed ticket takes no more replies.
         EXPECT_EQ(Str(v, "status"), "closed");
         EXPECT_FALSE(At(v, "grant_support_access").as_bool()) << "access ends with the ticket";
         // Uses Run and not Json, because this command has to fail: Json would record its exit
         // status as an error.
         Outcome late = w.Run("norvane tickets reply-ticket {ticket} --body 'One more thing' -o json");
         EXPECT_EQ(late.code, 1);
         EXPECT_NE(late.err.find("\"kind\": \"conflict\""), std::string::npos) << late.err;
       }},
      // ---- registry
      {"list-repositories", "norvane repositories list -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(v, "name"),
                   (std::vector<std::string>{"robot-controller", "vision-api", "my-app", "fleet-telemetry"}));
       }},
      {"list-tags", "norvane repositories tags list eu robot-controller -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Column(At(v, "tags"), "name"), (std::vector<std::string>{"v1.4.0", "v1.4.1", "latest"}));
       }},
      {"describe-tags", "norvane repositories tags describe eu robot-controller v1.4.1 -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits after the name of the
         // algorithm.
         EXPECT_TRUE(std::regex_match(Str(v, "digest"), std::regex("sha256:[0-9a-f]{64}")));
         EXPECT_EQ(Str(v, "repository"), "robot-controller");
       }},
      {"delete-tags", "norvane repositories tags delete eu robot-controller v1.4.0",
       [](DemoWorld& w, const Outcome&, const Value&) {
         w.ExpectNotFound("norvane repositories tags describe eu robot-controller v1.4.0");
         // One of the three tags in the list-tags row is gone.
         EXPECT_EQ(At(w.Json("norvane repositories tags list eu robot-controller -o json"), "tags").size(), 2u);
         // The count in the list of repositories must follow the deletion. robot-controller is the
         // first entry there, as the list-repositories row checks.
         EXPECT_EQ(Int(w.Json("norvane repositories list -o json").as_list()[0], "tag_count"), 2);
       }},
      // ---- logs
      {"create-logs-filters",
       "norvane logs filters create --selector '{app=\"vision-api\"}' --description 'vision noise' -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         w.vars["logs_filter"] = Str(v, "id");
         // The quotes inside the selector must pass through the shell and JSON and come back the
         // same.
         EXPECT_EQ(Str(v, "selector"), "{app=\"vision-api\"}");
       }},
      {"list-logs-filters", "norvane logs filters list -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // The demo starts with one filter of its own, and the new one follows it.
         EXPECT_EQ(Column(v, "id"), (std::vector<std::string>{"lf-drop-healthz", w.vars["logs_filter"]}));
       }},
      {"describe-logs-filters", "norvane logs filters describe {logs_filter} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Str(v, "description"), "vision noise"); }},
      {"update-logs-filters", "norvane logs filters update {logs_filter} -f filter.yaml -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "selector"), "{app=\"robot-controller\"}");
         // filter.yaml has just a selector, so the "vision noise" given at creation has to go.
         EXPECT_EQ(Str(v, "description"), "") << "a full replace clears what the document leaves out";
       }},
      {"delete-logs-filters", "norvane logs filters delete {logs_filter}",
       [](DemoWorld& w, const Outcome&, const Value&) {
         w.ExpectNotFound("norvane logs filters describe {logs_filter}");
       }},
      {"describe-logs-settings", "norvane logs settings describe -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Int(v, "retention_days"), 30); }},
      {"update-logs-settings", "norvane logs settings update --retention-days 14 -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         EXPECT_EQ(Int(v, "retention_days"), 14);
         // A second command reads the setting back, to show that it was stored.
         EXPECT_EQ(Int(w.Json("norvane logs settings describe -o json"), "retention_days"), 14);
       }},
      {"labels-logs", "norvane logs labels --since 1h -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "status"), "success");
         // Compared as JSON text, which checks the names, their order and that nothing else is in
         // the list.
         EXPECT_EQ(*nv::doc::ToJson(At(v, "data")), R"(["app","k8s_cluster_name","k8s_namespace_name","level"])");
       }},
      {"label-values-logs", "norvane logs label-values k8s_cluster_name -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // In alphabetical order, unlike the list of clusters, which starts with production.
         EXPECT_EQ(*nv::doc::ToJson(At(v, "data")), R"(["development","production","staging"])");
       }},
      {"query-logs",
       "norvane logs query '{app=\"vision-api\", k8s_cluster_name=~\"prod.*|staging\"} |= \"503\"' "
       "--since 1h --limit 10 -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         const Value& result = At(At(v, "data"), "result");
         // The pattern admits production and staging but not development. The assertion also keeps
         // the loop from passing by having nothing to look at.
         ASSERT_EQ(result.size(), 2u) << *nv::doc::ToJson(v);
         for (const Value& stream : result.as_list()) {
           EXPECT_EQ(Str(At(stream, "stream"), "app"), "vision-api");
           // Each entry of values is a pair of a timestamp and the line's text, so index 1 is the
           // text. The first entry of each stream is looked at.
           const Value& line = At(stream, "values").as_list()[0];
           EXPECT_NE(line.as_list()[1].as_string().find("503"), std::string_view::npos);
         }
       }},
      // ---- metrics
      {"create-metrics-filters", "norvane metrics filters create --selector '{k8s_namespace_name=\"tmp\"}' -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) { w.vars["metrics_filter"] = Str(v, "id"); }},
      {"list-metrics-filters", "norvane metrics filters list -o json",
       [](DemoWorld& w, const Outcome&, const Value& v) {
         // One filter from the start and the one created by the row before.
         EXPECT_EQ(Column(v, "id"), (std::vector<std::string>{"mf-drop-dev", w.vars["metrics_filter"]}));
       }},
      {"describe-metrics-filters", "norvane metrics filters describe {metrics_filter} -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(Str(v, "selector"), "{k8s_namespace_name=\"tmp\"}");
       }},
      {"update-metrics-filters",
       "norvane metrics filters update {metrics_filter} -f filter.yaml --description kept -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // The same filter.yaml as for the logs filter, here sent to the metrics side.
         EXPECT_EQ(Str(v, "selector"), "{app=\"robot-controller\"}");
         // filter.yaml has no description. The flag supplies it, where the logs row without the
         // flag saw it cleared.
         EXPECT_EQ(Str(v, "description"), "kept");
       }},
      {"delete-metrics-filters", "norvane metrics filters delete {metrics_filter}",
       [](DemoWorld& w, const Outcome&, const Value&) {
         w.ExpectNotFound("norvane metrics filters describe {metrics_filter}");
       }},
      {"describe-metrics-settings", "norvane metrics settings describe -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Int(v, "retention_days"), 90); }},
      {"update-metrics-settings", "norvane metrics settings update --retention-days 30 -o json",
       [](DemoWorld&, const Outcome&, const Value& v) { EXPECT_EQ(Int(v, "retention_days"), 30); }},
      {"labels-metrics", "norvane metrics labels --match up -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // The labels found on the metric "up", which --match selects.
         EXPECT_EQ(*nv::doc::ToJson(At(v, "data")), R"(["__name__","job","k8s_cluster_name"])");
       }},
      {"label-values-metrics", "norvane metrics label-values __name__ -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         EXPECT_EQ(*nv::doc::ToJson(At(v, "data")),
                   R"(["container_memory_working_set_bytes","node_cpu_utilisation","up"])");
       }},
      {"query-metrics", "norvane metrics query 'up{k8s_cluster_name=\"staging\"}' -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // A query at one moment gives a vector, with a single value for each series.
         EXPECT_EQ(Str(At(v, "data"), "resultType"), "vector");
         const Value& result = At(At(v, "data"), "result");
         ASSERT_EQ(result.size(), 1u);
         // The value is a pair of a timestamp and the sample, and the sample is written as a
         // string, so it is compared with "1" and not with a number.
         EXPECT_EQ(At(result.as_list()[0], "value").as_list()[1].as_string(), "1");
       }},
      {"query-range-metrics",
       "norvane metrics query-range 'sum(rate(up[5m]))' 2026-12-01T00:00:00Z 2026-12-01T00:10:00Z 60s -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // A query over a time range gives a matrix, with a list of values for each series.
         EXPECT_EQ(Str(At(v, "data"), "resultType"), "matrix");
         const Value& result = At(At(v, "data"), "result");
         ASSERT_EQ(result.size(), 3u);
         // Ten minutes in steps of 60 seconds are 10 intervals, and with both ends counted that
         // makes 11 samples.
         EXPECT_EQ(At(result.as_list()[0], "values").size(), 11u);
       }},
      {"series-metrics", "norvane metrics series 'container_memory_working_set_bytes' -o json",
       [](DemoWorld&, const Outcome&, const Value& v) {
         // One series for each of the demo's clusters, in the order in which clusters are listed.
         EXPECT_EQ(Column(At(v, "data"), "k8s_cluster_name"),
                   (std::vector<std::string>{"production", "staging", "development"}));
       }},
  };
}

// The request an operation makes: its method, and its path with every
// placeholder as one segment ({org} is the profile's organisation).
bool RequestOf(const nv::api::Operation& op, const nv::standin::Recorded& r) {
  if (r.method != op.method) return false;
  // Paths in the catalogue have no /v1. It is added for operations of the API server, while those
  // on the other base are served from the root.
  const std::string prefix = op.base == nv::api::Base::Api ? "/v1" : "";
  // Turns each {placeholder} into a pattern for one path segment, so "/a/{x}/b" becomes
  // "/a/[^/]+/b". It matches "/a/1/b" but not "/a/1/2/b", which keeps an operation on a parent
  // apart from one on something below it.
  const std::string pattern = std::regex_replace(std::string(op.path), std::regex("\\{[^}]*\\}"), "[^/]+");
  // The whole path has to match. A search within it would let a list request count as one on a
  // longer path.
  return std::regex_match(r.path, std::regex(prefix + pattern));
}

TEST(DemoWalk, TheTableNamesEveryOperationOnce) {
  // A multiset keeps repeated keys, so a row entered twice fails the comparison; a set would hide
  // it.
  std::multiset<std::string> rows;
  for (const Row& row : Walk()) rows.insert(std::string(row.key));
  std::multiset<std::string> catalogue;
  for (const nv::api::Operation& op : nv::api::Operations()) catalogue.insert(std::string(op.key));
  // Has to be changed by hand when an operation is added or removed. It also catches a catalogue
  // that came out short, which the comparison below would accept if the table were equally short.
  EXPECT_EQ(catalogue.size(), 75u);
  EXPECT_EQ(rows, catalogue);
}

// The demo documents a route for each operation: same method, server and path.
TEST(DemoWalk, TheDemoRoutesCoverTheCatalogue) {
  // Reduces each placeholder to "{}", because the demo and the catalogue may call the same
  // parameter by different names.
  auto shape = [](std::string_view path) { return std::regex_replace(std::string(path), std::regex("\\{[^}]*\\}"), "{}"); };
  // Each entry joins the method, the server and the shape of the path, such as "GET api /a/{}".
  // The server is part of it because the same path could exist on both.
  std::set<std::string> routes;
  for (const nv::standin::DemoRoute& r : nv::standin::DemoRoutes())
    routes.insert(r.method + (r.observability ? " obs " : " api ") + shape(r.path));
  // Looks in one direction: a catalogue operation without a route fails, while a route of the demo
  // that the catalogue does not have is accepted.
  for (const nv::api::Operation& op : nv::api::Operations())
    EXPECT_TRUE(routes.contains(std::string(op.method) + (op.base == nv::api::Base::Observability ? " obs " : " api ") +
                                shape(op.path)))
        << op.key << ": " << op.method << " " << op.path;
}

TEST(DemoWalk, EveryOperationAnswersAsItsCommandExpects) {
  // One world for the whole walk, since the rows build on the state that earlier ones left in the
  // server and in vars.
  DemoWorld w;
  // The profile here is deliberately not the one given by the flag in create-fleets, or the
  // override could not be seen.
  w.Write("fleet.yaml", "id: workers\nscalingProfile: conservative\nhetzner:\n  enabled: true\n");
  // Leaves out the scaling profile and the provider block, the two members whose different
  // treatment update-fleets checks.
  w.Write("fleet-update.yaml", "limits:\n  cpu: \"16\"\n");
  w.Write("user.yaml", "email: jane@example.com\nfirst_name: Jane\nlast_name: Doe\npassword: correct-horse-battery\n");
  // Has no last name, role or password; update-users checks what becomes of the first two.
  w.Write("user-update.yaml", "email: jane@example.com\nfirst_name: Janet\n");
  w.Write("token-update.yaml", "name: ci-walk-eu\n");
  // Used for both the logs filter and the metrics filter. It has no description, which the two
  // rows treat differently.
  w.Write("filter.yaml", "selector: '{app=\"robot-controller\"}'\n");
  // Two control bytes make the file more than plain text. The space after \x02 ends the escape;
  // the letter b directly after it would be read as another hexadecimal digit.
  w.Write("kubelet.log", "E1210 kubelet: network plugin not ready\n\x01\x02 binary tail\n");
  w.Write("node.txt", "Conditions: Ready False\n");

  for (const Row& row : Walk()) {
    // Expanded now, when the earlier rows have stored their ids, so a failure shows the command as
    // it is run.
    SCOPED_TRACE(std::string(row.key) + ": " + w.Expand(row.command));
    const nv::api::Operation* op = nv::api::FindOperation(row.key);
    // Stops if the key is not in the catalogue, because op is dereferenced further down.
    ASSERT_NE(op, nullptr);
    // Marks where this row's requests begin. Those recorded earlier come from previous rows and
    // their checks and must not count for this one.
    const size_t before = w.server().requests().size();
    Outcome o = w.Run(row.command);
    // Ends the walk at the first command that fails, since the rows after it would mostly fail for
    // want of what this one was to create.
    ASSERT_EQ(o.code, 0) << o.err;
    // The command line made the operation's own request (not just any that succeeded).
    const auto requests = w.server().requests();
    // The search starts at the mark taken before the command, and one matching request is enough:
    // a pipeline sends others too, such as the describe in update-clusters. The cast is there
    // because iterator offsets are signed.
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [&](const nv::standin::Recorded& r) { return RequestOf(*op, r); }))
        << "no " << op->method << " " << op->path;
    // An empty answer, as from some deletes, or one that is not JSON, as from the attachment, is
    // not an error here. The check then gets a null value and can use the raw outcome.
    auto parsed = nv::doc::ParseJson(o.out);
    row.check(w, o, parsed ? *parsed : Value());
  }
}

// The service's errors as the program classifies them: exit code, kind and the
// service's own message.
TEST(DemoWalk, RefusalsArriveAsTheServiceSaysThem) {
  // A world of its own, so the clusters, tickets and votes are those the demo starts with and not
  // what the walk left behind.
  DemoWorld w;
  // A refusal as a person sees it. The message is written the way it stands in the JSON output, so
  // quotes within it carry a backslash: the text for the region "mars" has \" on either side of
  // the name.
  struct Case {
    std::string command;
    int exit_code;
    std::string kind, message;
  } cases[] = {
      {"norvane clusters describe 00000000-0000-4000-8000-000000000000", 66, "not_found", "cluster not found"},
      {"norvane tickets describe-ticket TCK-9", 66, "not_found", "ticket not found"},
      {"norvane repositories tags list eu nothing-here", 66, "not_found", "repository not found"},
      {"norvane clusters create --name edge --region mars", 1, "validation",
       "region must be one of eu-central, us-east, ap-southeast, not \\\"mars\\\""},
      {"norvane clusters create --region eu-central", 1, "validation", "name is required"},
      {"echo 'aws: {enabled: true}' | norvane clusters fleets update b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c gpu -f -", 1,
       "validation", "aws can not be updated; create another fleet"},
      {"norvane clusters create --name staging --region us-east", 1, "conflict",
       "a cluster with this name already exists"},
      {"echo 'value: 3' | norvane roadmap vote rm-ipv6 -f -", 1, "validation", "value must be -1, 1 or 2"},
      {"norvane billing usage --granularity weekly", 1, "validation", "granularity must be hourly, daily or monthly"},
      {"norvane billing redeem --code NOPE", 1, "validation", "the promotional code is not valid"},
      {"norvane invites create --email dana@acme-robotics.example", 1, "conflict", "this person is already a member"},
      {"norvane metrics filters create --selector '{k8s_namespace_name!=\"dev\"}'", 1, "validation",
       "metric filters accept = and =~ matchers only"},
      {"norvane metrics query-range up 2026-12-01T00:10:00Z 2026-12-01T00:00:00Z 60s", 1, "validation",
       "end timestamp must not be before start time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The option goes at the end of the line. In the rows with a pipe that is the norvane command,
    // so its error is written as JSON too.
    Outcome o = w.Run(c.command + " -o json");
    EXPECT_EQ(o.code, c.exit_code) << o.err;
    // A refused command must leave standard output empty, so that a program reading it does not
    // take an error for an answer.
    EXPECT_EQ(o.out, "");
    // Searches the text of the error, so it depends on the space after the colon in the program's
    // JSON output.
    EXPECT_NE(o.err.find("\"kind\": \"" + c.kind + "\""), std::string::npos) << o.err;
    // The closing quote is part of the search, so the message has to end where the expected text
    // ends and a longer one does not pass.
    EXPECT_NE(o.err.find("\"message\": \"" + c.message + "\""), std::string::npos) << o.err;
  }
  // Nothing refused was kept.
  EXPECT_EQ(w.Json("norvane clusters list -o json").size(), 3u);
}

}  // namespace
