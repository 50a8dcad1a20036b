// Sweeps over the whole catalogue: one check per invariant, across all entries.
#include "api/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nv::api {
namespace {

// The commands as users type them (group path, then the shortened usage), in
// catalogue order. Written out independently of the table, so a typo in a key,
// a group or a placeholder shows up here.
constexpr std::array<std::string_view, 75> kCommands = {
    "billing contact",
    "billing update-contact",
    "billing credits",
    "billing redeem",
    "billing list-invoices",
    "billing list-payment-methods",
    "billing delete-payment-method {paymentmethodid}",
    "billing set-default-payment-method {paymentmethodid}",
    "billing usage",
    "clusters create",
    "clusters list",
    "clusters delete {cluster-id}",
    "clusters describe {cluster-id}",
    "clusters update {cluster-id}",
    "clusters fleets create {cluster-id}",
    "clusters fleets list {cluster-id}",
    "clusters fleets delete {cluster-id} {fleet-name}",
    "clusters fleets describe {cluster-id} {fleet-name}",
    "clusters fleets update {cluster-id} {fleet-name}",
    "clusters get-join-information {cluster-id}",
    "feedback",
    "invites create",
    "invites list",
    "invites describe {code}",
    "invites delete {email}",
    "organization describe",
    "logs filters create",
    "logs filters list",
    "logs filters delete {filter-id}",
    "logs filters describe {filter-id}",
    "logs filters update {filter-id}",
    "logs settings describe",
    "logs settings update",
    "logs label-values {name}",
    "logs labels",
    "logs query {query}",
    "metrics filters create",
    "metrics filters list",
    "metrics filters delete {filter-id}",
    "metrics filters describe {filter-id}",
    "metrics filters update {filter-id}",
    "metrics settings describe",
    "metrics settings update",
    "metrics label-values {name}",
    "metrics labels",
    "metrics query {query}",
    "metrics query-range {query} {start} {end} {step}",
    "metrics series {match[]}",
    "repositories list",
    "repositories tags list {region} {repository}",
    "repositories tags delete {region} {repository} {tag}",
    "repositories tags describe {region} {repository} {tag}",
    "roadmap list",
    "roadmap suggest",
    "roadmap unvote {item-id}",
    "roadmap vote {item-id}",
    "tickets create-ticket",
    "tickets list",
    "tickets close-ticket {ticket-id}",
    "tickets describe-ticket {ticket-id}",
    "tickets get-ticket-attachment {ticket-id} {attachment-id}",
    "tickets reply-ticket {ticket-id}",
    "tickets grant-access-ticket {ticket-id}",
    "tokens create",
    "tokens list",
    "tokens delete {token-id}",
    "tokens describe {token-id}",
    "tokens update {token-id}",
    "tokens regenerate {token-id}",
    "users create",
    "users list",
    "users organizations {email}",
    "users delete {user-id}",
    "users describe {user-id}",
    "users update {user-id}",
};

// Joins the group path and the shortened usage with one space. For group "clusters fleets" and
// short usage "delete {cluster-id} {fleet-name}" the result is "clusters fleets delete
// {cluster-id} {fleet-name}".
std::string CommandLine(const Operation& op) {
  std::string out(op.group);
  // An operation without a group, such as "feedback", must not start with a space, or it would
  // differ from its entry in kCommands.
  if (!out.empty()) out += ' ';
  return out + ShortUsage(op);
}

// Placeholders of a template: "{cluster_id}" -> "cluster_id", in order.
std::vector<std::string_view> Placeholders(std::string_view text) {
  std::vector<std::string_view> out;
  // The returned views point into `text`, so the caller's string must live as long as the result.
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    // For "/a/{id}" the braces sit at 3 and 6, so the name is the 2 characters from index 4, "id".
    // An empty pair "{}" gives an empty view, which the argument checks below reject.
    std::size_t close = text.find('}', open);
    // An unclosed brace ends the scan but keeps the names found before it. The rebuilt usage then
    // differs from the original, so the argument test still notices the broken text.
    if (close == std::string_view::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
  }
  return out;
}

bool IsKebab(std::string_view s) {
  // The empty check comes first because front() and back() are undefined on an empty view. A dash
  // is refused only at the ends; inside the word it separates parts.
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool IsUpperCamel(std::string_view s) {
  // The first character must be a capital letter, which also rules out a leading digit. Digits are
  // accepted further on, underscores and dashes nowhere.
  if (s.empty() || s.front() < 'A' || s.front() > 'Z') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Takes a plain function pointer, so only lambdas without captures can be passed. Keys come back
// in catalogue order, and the expected lists in the tests below are written in that same order.
std::vector<std::string_view> KeysWhere(bool (*pred)(const Operation&)) {
  std::vector<std::string_view> out;
  for (const Operation& op : Operations()) {
    if (pred(op)) out.push_back(op.key);
  }
  return out;
}

using Keys = std::vector<std::string_view>;

TEST(Catalogue, CommandLinesMatchTheCatalogue) {
  // Stops the test on a size mismatch, because the loop indexes Operations() with positions of
  // kCommands and would read past the end of a shorter table.
  ASSERT_EQ(Operations().size(), kCommands.size());
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const Operation& op = Operations()[i];
    EXPECT_EQ(CommandLine(op), kCommands[i]) << op.key;
  }
}

TEST(Catalogue, KeysAndNamesAreUniqueAndWellFormed) {
  // Both sets span the whole catalogue, so a key or name repeated in two distant groups is still
  // found. insert() returns false in `second` when the value was already there.
  std::set<std::string_view> keys, names;
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.key);
    EXPECT_TRUE(IsKebab(op.key));
    EXPECT_TRUE(IsUpperCamel(op.name));
    EXPECT_TRUE(keys.insert(op.key).second) << "duplicate key";
    EXPECT_TRUE(names.insert(op.name).second) << "duplicate name";
    EXPECT_FALSE(op.short_desc.empty());
    EXPECT_TRUE(op.method == "GET" || op.method == "POST" || op.method == "PUT" ||
                op.method == "PATCH" || op.method == "DELETE")
        << op.method;
    EXPECT_TRUE(op.path.starts_with("/")) << op.path;
  }
}

TEST(Catalogue, FindOperationFindsEveryKeyAndNothingElse) {
  // Compares addresses, not contents: the lookup has to return the table's own entry. A copy with
  // equal fields would fail here.
  for (const Operation& op : Operations()) EXPECT_EQ(FindOperation(op.key), &op) << op.key;
  // Near misses show that the lookup is exact: the empty key, a bare verb, a missing last letter,
  // a trailing space and a different case must all return null instead of the closest entry.
  for (std::string_view miss : {"", "describe", "describe-cluster", "describe-clusters ",
                                "Describe-clusters", "zzz", "contact-billin"}) {
    EXPECT_EQ(FindOperation(miss), nullptr) << miss;
  }
}

TEST(Catalogue, GroupsFormATreeWithTheirSuffixes) {
  ASSERT_EQ(Groups().size(), 17u);
  // Paths of the groups visited so far. A parent has to be in here before its child is reached, so
  // the order of Groups() is part of what is tested.
  std::set<std::string_view> seen;
  for (const Group& g : Groups()) {
    SCOPED_TRACE(g.path);
    EXPECT_FALSE(g.short_desc.empty());
    EXPECT_FALSE(g.long_desc.empty());
    // The expected path and suffix are rebuilt from name and parent. "fleets" below "clusters"
    // gives "clusters fleets" and "-fleets", while "filters" below "logs" gives "logs filters" and
    // "-logs-filters".
    std::string path(g.name), suffix = "-" + std::string(g.name);
    if (!g.parent.empty()) {
      EXPECT_TRUE(seen.count(g.parent)) << "parent must come first";
      path = std::string(g.parent) + " " + path;
      // Below logs and metrics the names repeat, so the suffix carries the parent.
      if (g.parent == "logs" || g.parent == "metrics") suffix = "-" + std::string(g.parent) + suffix;
    }
    EXPECT_EQ(g.path, path);
    EXPECT_EQ(g.suffix, suffix);
    // The lookup by path must agree with the field stored in the entry, since both describe the
    // same suffix.
    EXPECT_EQ(GroupSuffix(g.path), g.suffix);
    // Uniqueness holds for the full path, not the name: "filters" and "settings" each exist below
    // both logs and metrics.
    EXPECT_TRUE(seen.insert(g.path).second) << "duplicate group";
  }
  // An unknown or empty path yields an empty suffix, so nothing is cut from a key whose group is
  // not found.
  EXPECT_EQ(GroupSuffix(""), "");
  EXPECT_EQ(GroupSuffix("filters"), "");  // only as a child of logs or metrics
  EXPECT_EQ(FindGroup("nope"), nullptr);
}

TEST(Catalogue, EveryOperationHangsBelowAGroupButFeedback) {
  // Comparing the whole list, not just its size, makes a second operation without a group show up
  // by its key in the failure message.
  EXPECT_EQ(KeysWhere([](const Operation& op) { return op.group.empty(); }), Keys{"feedback"});
  for (const Operation& op : Operations()) {
    if (!op.group.empty()) {
      // A group named by an operation but absent from Groups() would leave its command without a
      // parent to hang below.
      EXPECT_NE(FindGroup(op.group), nullptr) << op.key;
    }
  }
  // Only keys holding the suffix lose it: the ticket commands keep "-ticket".
  EXPECT_EQ(ShortUsage(*FindOperation("list-tickets")), "list");
  EXPECT_EQ(ShortUsage(*FindOperation("create-ticket")), "create-ticket");
  EXPECT_EQ(ShortUsage(*FindOperation("close-ticket")), "close-ticket {ticket-id}");
  // The group here is billing, whose suffix "-billing" does not occur in the key, so the key stays
  // whole.
  EXPECT_EQ(ShortUsage(*FindOperation("update-contact")), "update-contact");
  EXPECT_EQ(ShortUsage(*FindOperation("feedback")), "feedback");
}

TEST(Catalogue, ArgumentsFillPathPlaceholdersThenQueryParameters) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.key);
    std::string_view usage = op.usage;
    // The usage has to begin with the key, because the rebuilt text below starts from it and adds
    // the placeholders one by one.
    ASSERT_TRUE(usage.starts_with(op.key));
    // After the key: nothing but " {placeholder}" words.
    std::string rebuilt(op.key);
    // Rebuilding the usage from its placeholders and comparing it with the original catches
    // doubled spaces, stray words and unclosed braces without a separate check for each.
    for (std::string_view p : Placeholders(usage)) {
      EXPECT_FALSE(p.empty());
      rebuilt += " {" + std::string(p) + "}";
    }
    EXPECT_EQ(usage, rebuilt);

    std::size_t path_args = 0;
    for (std::string_view p : Placeholders(op.path)) {
      EXPECT_FALSE(p.empty());
      // {org} stands in the path but is not typed as a positional argument, so it must not count
      // towards the arguments.
      if (p != "org") ++path_args;
    }
    EXPECT_EQ(op.ArgCount(), Placeholders(usage).size());
    // Each positional argument goes either to the path or to a query parameter.
    // "query-range-metrics" has none in the path besides {org} and four in the query, which gives
    // 4; "delete-fleets" has two in the path and none in the query.
    EXPECT_EQ(op.ArgCount(), path_args + op.arg_query.size());
  }
  // Dereferences the lookup without a check, so it may only be called with keys that exist. The
  // names are copied into a Keys vector so that they compare with a literal list in order.
  auto arg_query = [](std::string_view key) {
    auto q = FindOperation(key)->arg_query;
    return Keys(q.begin(), q.end());
  };
  // These are the only operations whose arguments go to the query string; the lines after it pin
  // the parameter names and their order, which is the order the user types them in.
  EXPECT_EQ(KeysWhere([](const Operation& op) { return !op.arg_query.empty(); }),
            (Keys{"query-logs", "query-metrics", "query-range-metrics", "series-metrics"}));
  EXPECT_EQ(arg_query("query-logs"), Keys{"query"});
  EXPECT_EQ(arg_query("query-metrics"), Keys{"query"});
  EXPECT_EQ(arg_query("series-metrics"), Keys{"match[]"});
  EXPECT_EQ(arg_query("query-range-metrics"), (Keys{"query", "start", "end", "step"}));
}

TEST(Catalogue, ObservabilityOperationsAreTheLogsAndMetricsGroups) {
  std::size_t count = 0;
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.key);
    // Without a space find() returns npos and substr() takes the whole text, so "logs" stays
    // "logs" and "logs filters" becomes "logs" as well. An empty group stays empty and counts as
    // neither.
    std::string_view top = op.group.substr(0, op.group.find(' '));
    bool observability = top == "logs" || top == "metrics";
    // The three equalities work in both directions: an operation of these groups must have the
    // base and the org prefix, and an operation outside them must have neither.
    EXPECT_EQ(op.base == Base::Observability, observability);
    EXPECT_EQ(op.path.starts_with("/orgs/{org}/"), observability);
    EXPECT_EQ(op.path.find("{org}") != std::string_view::npos, observability);
    count += observability ? 1 : 0;
  }
  // 10 operations below logs and 12 below metrics. The fixed total keeps the loop from passing
  // when the groups are renamed or emptied.
  EXPECT_EQ(count, 22u);
}

TEST(Catalogue, BodiesAndTheFullReplaceRule) {
  // Only the number of JSON bodies is pinned, while the rarer kinds below are listed by key. An
  // operation that gains or loses a JSON body changes this count.
  EXPECT_EQ(KeysWhere([](const Operation& op) { return op.body == BodyKind::Json; }).size(), 20u);
  EXPECT_EQ(KeysWhere([](const Operation& op) { return op.body == BodyKind::Multipart; }),
            (Keys{"create-ticket", "reply-ticket"}));
  // The list follows catalogue order, which is why "vote-roadmap" stands between the metrics
  // filters and the tokens. It is here because it is a PUT with a JSON body, although its key does
  // not begin with "update".
  EXPECT_EQ(KeysWhere([](const Operation& op) { return op.full_replace; }),
            (Keys{"update-contact", "update-clusters", "update-fleets", "update-logs-filters",
                  "update-metrics-filters", "vote-roadmap", "update-tokens", "update-users"}));
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.key);
    // Exactly the PUTs with a JSON body replace the whole resource; PATCH merges.
    EXPECT_EQ(op.full_replace, op.method == "PUT" && op.body == BodyKind::Json);
    // Bodies belong to the writing methods only. The reverse is not demanded: a POST, PUT or PATCH
    // may also go without one.
    if (op.method == "GET" || op.method == "DELETE") {
      EXPECT_EQ(op.body, BodyKind::None);
    }
  }
  EXPECT_EQ(KeysWhere([](const Operation& op) { return op.shape == Shape::Raw; }),
            Keys{"get-ticket-attachment"});
}

TEST(Catalogue, FlagsAreWellFormedAndMatchTheBody) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.key);
    // Created anew for each operation, since flags of different commands may share a name but two
    // flags of one command may not.
    std::set<std::string_view> names;
    for (const FlagSpec& f : op.flags) {
      SCOPED_TRACE(f.flag);
      EXPECT_TRUE(IsKebab(f.flag));
      EXPECT_TRUE(names.insert(f.flag).second) << "duplicate flag";
      // Registration adds these two by body kind; listing them would register them twice.
      EXPECT_NE(f.flag, "filename");
      EXPECT_NE(f.flag, "attachments");
      EXPECT_FALSE(f.target.empty());
      EXPECT_FALSE(f.help.empty());
      // A flag goes either to the query string or into the body. Query flags are plain strings on
      // operations without a body; any other flag needs a body to be written to.
      if (f.to_query) {
        EXPECT_EQ(f.type, FlagType::String);
        EXPECT_EQ(op.body, BodyKind::None);
        // A query flag is named like its parameter, except "match": brackets are not allowed in a
        // flag by IsKebab, so it is mapped to "match[]".
        EXPECT_EQ(f.target, f.flag == "match" ? "match[]" : f.flag);
      } else {
        EXPECT_NE(op.body, BodyKind::None) << "body flag without a body";
      }
    }
  }
  // The inner lambda looks at one flag and the outer one at the operation. Neither captures
  // anything, which KeysWhere requires.
  EXPECT_EQ(KeysWhere([](const Operation& op) {
              return std::any_of(op.flags.begin(), op.flags.end(),
                                 [](const FlagSpec& f) { return f.to_query; });
            }),
            (Keys{"usage-billing", "label-values-logs", "labels-logs", "query-logs",
                  "label-values-metrics", "labels-metrics", "query-metrics", "series-metrics"}));
  // The typed flags: everything else is a string.
  std::vector<std::string> typed;
  // Collects each integer and boolean flag as "key type target", for example "vote-roadmap int
  // value". A flag that changes its type alters this list even when its name stays the same.
  for (const Operation& op : Operations()) {
    for (const FlagSpec& f : op.flags) {
      if (f.type == FlagType::Integer) typed.push_back(std::string(op.key) + " int " + std::string(f.target));
      if (f.type == FlagType::Boolean) typed.push_back(std::string(op.key) + " bool " + std::string(f.target));
    }
  }
  EXPECT_EQ(typed, (std::vector<std::string>{
                       "update-logs-settings int retention_days",
                       "update-metrics-settings int retention_days",
                       "vote-roadmap int value",
                       "create-ticket bool grant_support_access",
                   }));
}

TEST(Catalogue, LongDescriptions) {
  // The operations without a long description are compared as a set with the expected ones, so a
  // text that goes missing is noticed and so is one added to an operation listed as having none.
  Keys without = KeysWhere([](const Operation& op) { return op.LongDesc().empty(); });
  Keys expected;
  for (const Operation& op : Operations()) {
    if (op.base == Base::Observability) expected.push_back(op.key);
  }
  for (std::string_view k : {"unvote-roadmap", "describe-ticket", "get-ticket-attachment"}) {
    expected.push_back(k);
  }
  // `expected` is filled in two passes, first the observability operations and then the three
  // others, so it does not follow catalogue order. Both sides are sorted before they are compared.
  std::sort(without.begin(), without.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(without, expected);

  for (const Operation& op : Operations()) {
    std::string_view text = op.LongDesc();
    // Empty texts were settled by the comparison above; the rules below apply only to texts that
    // exist.
    if (text.empty()) continue;
    SCOPED_TRACE(op.key);
    EXPECT_NE(text.find("](https://docs.norvane.cloud/"), std::string_view::npos) << "no docs link";
    EXPECT_FALSE(text.starts_with("\n") || text.ends_with("\n")) << "stray blank line";
    // Full-replace commands must tell how to send the whole document.
    if (op.full_replace) {
      EXPECT_NE(text.find("-f -"), std::string_view::npos);
    }
    // Counts line breaks and adds one for the last line, which has no break after it as checked
    // above. A text with 15 breaks has 16 lines and just passes.
    std::size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
    EXPECT_LE(lines, 16u) << "keep long descriptions short";
  }
  // Both commands must show a YAML example in their help, marked by the opening of a fenced block.
  for (std::string_view k : {"create-clusters", "create-fleets"}) {
    EXPECT_NE(FindOperation(k)->LongDesc().find("```yaml"), std::string_view::npos) << k;
  }
}

}  // namespace
}  // namespace nv::api

namespace nv::api {
namespace {

// Every positional argument of every operation says where the shells get its
// values: a list operation that can be called with the arguments before it, or
// why there is none. A placeholder added later fails here until it says so.
TEST(Catalogue, EveryPlaceholderHasAListOrAReason) {
  // Holds addresses of table entries, so several placeholders served by one source count once. At
  // the end its size has to equal the number of sources, which proves that none is left over.
  std::set<const ArgSource*> used;
  std::vector<std::string> free_text;
  for (const Operation& op : Operations()) {
    std::vector<std::string_view> placeholders = Placeholders(op);
    ASSERT_EQ(placeholders.size(), op.ArgCount()) << op.key;
    for (std::size_t i = 0; i < placeholders.size(); ++i) {
      SCOPED_TRACE(std::string(op.key) + " {" + std::string(placeholders[i]) + "}");
      // The group is part of the lookup, so the same placeholder name can have different sources
      // in different groups.
      const ArgSource* source = FindArgSource(op.group, placeholders[i]);
      ASSERT_NE(source, nullptr);
      used.insert(source);
      // Exactly one of `list` and `reason` is filled. Without a list the placeholder is free text,
      // goes into the written-out list below and skips the checks on the list operation.
      if (source->list.empty()) {
        EXPECT_FALSE(source->reason.empty());
        free_text.push_back(std::string(op.key) + " " + std::string(placeholders[i]));
        continue;
      }
      EXPECT_TRUE(source->reason.empty());
      const Operation* list = FindOperation(source->list);
      ASSERT_NE(list, nullptr);
      // Looking up values must only read, and the answer must have a shape other than Raw.
      EXPECT_EQ(list->method, "GET");
      EXPECT_NE(list->shape, Shape::Raw);
      // Only the arguments before position i are known when the shell completes this one. For
      // {tag} in "{region} {repository} {tag}" the list operation may need region and repository;
      // for the first argument it may need nothing.
      auto earlier = std::span(placeholders).first(i);
      for (std::string_view needed : Placeholders(*list))
        EXPECT_NE(std::ranges::find(earlier, needed), earlier.end()) << "the list needs {" << needed << "} first";
      // A source that names a `match` has to point at an argument already typed, under the same
      // placeholder name.
      if (!source->match.empty()) {
        EXPECT_NE(std::ranges::find(earlier, source->match), earlier.end());
      }
    }
  }
  // The loop proves that each placeholder has a source; this proves the reverse, that each source
  // serves a placeholder.
  EXPECT_EQ(used.size(), ArgSources().size()) << "a source no operation uses";
  // Written out on purpose: what the service cannot list.
  EXPECT_EQ(free_text, (std::vector<std::string>{
                           "query-logs query",
                           "query-metrics query",
                           "query-range-metrics query",
                           "query-range-metrics start",
                           "query-range-metrics end",
                           "query-range-metrics step",
                           "series-metrics match[]",
                       }));
}

// The values the shells offer for a flag are the ones its help names, and the
// flags that have them are these (written out, so a new enum is a decision).
TEST(Catalogue, FlagValuesAreTheOnesTheirHelpNames) {
  std::vector<std::string> with_values;
  for (const Operation& op : Operations()) {
    for (const FlagSpec& f : op.flags) {
      // Flags without a fixed set of values are skipped here, so giving a flag its first values
      // changes the list compared at the end.
      if (f.values.empty()) continue;
      with_values.push_back(std::string(op.key) + " " + std::string(f.flag));
      // Every offered value has to occur in the help text, so extending the values without the
      // help fails and names the operation, the flag and the value.
      for (std::string_view v : f.values)
        EXPECT_NE(f.help.find(v), std::string_view::npos) << op.key << " --" << f.flag << " " << v;
    }
  }
  EXPECT_EQ(with_values, (std::vector<std::string>{
                             "update-contact type",
                             "usage-billing granularity",
                             "create-fleets scalingprofile",
                             "update-fleets scalingprofile",
                             "feedback sentiment",
                             "feedback source",
                             "create-invites role",
                             "query-logs direction",
                             "vote-roadmap value",
                             "update-users role",
                             "update-users status",
                         }));
}

}  // namespace
}  // namespace nv::api
