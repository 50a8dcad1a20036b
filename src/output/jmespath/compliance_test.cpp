// Runs the official JMESPath compliance suite, read straight from its folder:
// one named test per case, listed when the tests are registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "output/jmespath/jmespath.hpp"
#include "output/jmespath/needs.hpp"
#include "support/build_paths.hpp"

namespace nv::jmespath {
namespace {

namespace fs = std::filesystem;

// When `load_problem` is set, just the name is filled in besides it, and `given` is a null
// pointer.
struct Case {
  std::string name;        // file_groupN_caseM
  std::string expression;
  std::shared_ptr<const doc::Value> given;
  std::optional<doc::Value> result;  // present (maybe null) when the case has "result"
  std::string error;                 // the error kind, when the case has "error"
  std::string load_problem;          // set when the suite itself could not be read
};

// GoogleTest finds this by argument lookup and prints it for a failing parameter instead of the
// object's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << c.expression; }

// GoogleTest accepts only letters, digits and underscores in parameter names. The cast matters
// because std::isalnum is undefined for negative char values.
std::string Sanitize(std::string_view s) {
  std::string out;
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> SuiteFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a missing folder yields an empty range instead of an exception during
  // registration; LoadSuite then turns the empty list into a failing case.
  for (const auto& entry : fs::directory_iterator(nv::testing::kJmespathSuite, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

Case Problem(std::string name, std::string problem) {
  Case c;
  c.name = std::move(name);
  c.load_problem = std::move(problem);
  return c;
}

void AddFile(const fs::path& file, std::vector<Case>& out) {
  std::string stem = Sanitize(file.stem().string());
  auto suite = doc::ParseJson(ReadAll(file));
  if (!suite || !suite->is_list()) {
    // Cases are gathered outside any test, where an assertion has nothing to fail, so a problem is
    // recorded as a case that fails when it runs.
    out.push_back(Problem(stem + "_unreadable",
                          file.string() + ": " + (suite ? "not a list" : suite.error().text())));
    return;
  }
  size_t group_no = 0;
  for (const doc::Value& group : suite->as_list()) {
    const doc::Value* given = group.find("given");
    const doc::Value* cases = group.find("cases");
    // Counted before the group is checked, so a malformed group does not shift the names of those
    // after it.
    std::string prefix = stem + "_group" + std::to_string(group_no++);
    if (given == nullptr || cases == nullptr || !cases->is_list()) {
      out.push_back(Problem(prefix, file.string() + ": a group without given or cases"));
      continue;
    }
    // One copy serves the whole group and outlives `suite`, which is destroyed when this function
    // returns.
    auto shared_given = std::make_shared<const doc::Value>(*given);
    size_t case_no = 0;
    for (const doc::Value& item : cases->as_list()) {
      Case c;
      c.name = prefix + "_case" + std::to_string(case_no++);
      c.given = shared_given;
      const doc::Value* expression = item.find("expression");
      if (expression == nullptr || !expression->is_string()) {
        out.push_back(Problem(c.name, file.string() + ": a case without expression"));
        continue;
      }
      c.expression = std::string(expression->as_string());
      // Tests for the member's presence, not its value: "result": null gives an engaged optional
      // holding null, which is still compared.
      if (const doc::Value* r = item.find("result")) c.result = *r;
      if (const doc::Value* e = item.find("error")) c.error = std::string(e->as_string());
      out.push_back(std::move(c));
    }
  }
}

std::vector<Case> LoadSuite() {
  std::vector<Case> cases;
  for (const auto& file : SuiteFiles()) AddFile(file, cases);
  if (cases.empty())
    cases.push_back(Problem("suite_missing", std::string("no *.json in ") + nv::testing::kJmespathSuite));
  return cases;
}

std::string Json(const doc::Value& v) {
  auto s = doc::ToJson(v);
  return s ? *s : "<unwritable: " + s.error().text() + ">";
}

// What an error message of each kind starts with.
std::string MessagePrefix(std::string_view kind) {
  if (kind == "syntax") return "syntax error";
  // The suite joins words with hyphens and the messages use blanks: "invalid-type" becomes
  // "invalid type".
  std::string prefix(kind);
  std::replace(prefix.begin(), prefix.end(), '-', ' ');
  return prefix;
}

class Compliance : public ::testing::TestWithParam<Case> {};

TEST_P(Compliance, Case) {
  const Case& c = GetParam();
  // Has to come first, because a problem case has no document and `*c.given` below would
  // dereference null.
  ASSERT_TRUE(c.load_problem.empty()) << c.load_problem;
  auto compiled = Compile(c.expression);
  // A compile error is moved into the same result type as a search error, so the checks at the end
  // treat both alike.
  auto got = compiled ? Search(*compiled, *c.given)
                      : Result<doc::Value>(std::unexpected(compiled.error()));
  if (compiled) {
    // Reading only the parts the expression needs must not change its outcome.
    auto shape = NeededShape(*compiled);
    doc::JsonReadOptions options;
    options.shape = shape.get();
    // The document is written out as JSON and read again with the shape applied. `options` holds a
    // raw pointer, so `shape` must stay alive through this call.
    auto pruned_doc = doc::ParseJson(Json(*c.given), options);
    ASSERT_TRUE(pruned_doc.has_value()) << pruned_doc.error().text();
    auto pruned = Search(*compiled, *pruned_doc);
    // Both reads must agree on success before values or messages are compared, since dereferencing
    // a failed result is not allowed.
    ASSERT_EQ(pruned.has_value(), got.has_value()) << "read pruned to: " << Json(*pruned_doc);
    if (got) {
      EXPECT_TRUE(*pruned == *got) << "pruned read gives " << Json(*pruned) << ", whole read " << Json(*got);
    } else {
      EXPECT_EQ(pruned.error().text(), got.error().text());
    }
  }
  // An expected error ends the test here, so the success check below applies to the remaining
  // cases only.
  if (!c.error.empty()) {
    ASSERT_FALSE(got.has_value()) << "expected a " << c.error << " error, got " << Json(*got);
    EXPECT_TRUE(got.error().text().starts_with(MessagePrefix(c.error)))
        << "expected a " << c.error << " error, got: " << got.error().text();
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Parse-only benchmark cases carry no result: running without error is their check.
  if (c.result) {
    EXPECT_TRUE(*got == *c.result) << "got " << Json(*got) << ", want " << Json(*c.result);
  }
}

// Names must be unique within the suite; the file stem with the group and case counters provides
// that.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Suite, Compliance, ::testing::ValuesIn(LoadSuite()), CaseName);

// Guards against a loader that silently finds fewer cases than the suite has.
TEST(ComplianceSuite, AllCasesLoaded) {
  auto cases = LoadSuite();
  size_t checked = std::count_if(cases.begin(), cases.end(), [](const Case& c) {
    return c.result.has_value() || !c.error.empty();
  });
  // Exact counts, so a suite with cases added or removed needs both numbers updated. A load
  // problem counts as a case but not as a checked one.
  EXPECT_EQ(cases.size(), 908u);
  EXPECT_EQ(checked, 902u);  // the other 6 are parse-only benchmark cases
}

}  // namespace
}  // namespace nv::jmespath
