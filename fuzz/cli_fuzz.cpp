// Command lines: fuzzed words (one per input line) against a small command
// tree with a flag of every type. Properties: a run sees as positional
// arguments only words it was given, in their order; the early scan for
// -o/--output-format (used for errors found before parsing) finds the value
// the flag parser finds; a flag value's text form sets the same value again;
// the docker-credential start rewrite only ever inserts the helper command.
#include <chrono>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/main_flow.hpp"
#include "cli/command.hpp"
#include "cli/flag_parser.hpp"
#include "fuzz_check.hpp"
#include "io/writer.hpp"

namespace {

using nv::cli::Args;
using nv::cli::Command;
using nv::cli::FlagSet;

void AddEveryFlagType(FlagSet& f) {
  using namespace std::chrono_literals;
  f.AddString("output-format", "o", "auto", "Output format");
  f.AddBool("verbose", "v", false, "More output");
  f.AddInt("count", "c", 1, "How many");
  f.AddFloat("ratio", "r", 0.5, "Ratio");
  f.AddDuration("timeout", "t", 3min, "Timeout");
  f.AddStringList("tags", "g", {}, "Tags", true);
  f.AddStringList("names", "", {"default"}, "Names", false);
}

std::string Joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]";
  return out;
}

// `part` is `whole` with some words left out.
bool IsSubsequence(const Args& part, const Args& whole) {
  size_t j = 0;
  for (const auto& w : whole)
    if (j < part.size() && part[j] == w) ++j;
  return j == part.size();
}

void CheckExecute(const Args& args) {
  Command root{"demo", "Demo"};
  nv::io::StringWriter out;
  root.SetOut(&out);
  AddEveryFlagType(root.PersistentFlags());
  Args got;
  bool ran = false;
  auto record = [&](Command&, const Args& a) -> nv::Status {
    ran = true;
    got = a;
    return {};
  };
  Command& clusters = root.AddCommand(std::make_unique<Command>("clusters", "Clusters"));
  Command& get = clusters.AddCommand(std::make_unique<Command>("get [id...]", "Get", record));
  get.Flags().AddBool("all", "a", false, "All");
  get.aliases = {"show"};
  (void)root.Execute(args);
  if (ran) FUZZ_CHECK(IsSubsequence(got, args), "run got " + Joined(got) + " from " + Joined(args));
}

void CheckOutputFormatScan(const Args& args) {
  Command root{"demo", "Demo"};
  AddEveryFlagType(root.PersistentFlags());
  root.args = nv::cli::ArbitraryArgs();
  nv::cli::FlagChain chain(root);
  auto positional = nv::cli::ParseFlags(chain, args);
  if (!positional) return;
  FUZZ_CHECK(IsSubsequence(*positional, args), "positional " + Joined(*positional) + " from " + Joined(args));
  const nv::cli::Flag* format = root.PersistentFlags().Lookup("output-format");
  std::optional<std::string> scanned = nv::app::OutputFormatInArgs(args, chain);
  std::optional<std::string> parsed;
  if (format->changed()) parsed = format->string_value();
  FUZZ_CHECK(scanned == parsed, "args " + Joined(args) + ": the scan finds " + scanned.value_or("nothing") +
                                    ", the parser " + parsed.value_or("nothing"));
}

void CheckValueText(std::string_view word) {
  FlagSet first, second;
  AddEveryFlagType(first);
  AddEveryFlagType(second);
  for (const char* name : {"output-format", "verbose", "count", "ratio", "timeout"}) {
    nv::cli::Flag* a = first.Lookup(name);
    if (!a->Set(word)) continue;
    std::string text = a->value_text();
    nv::cli::Flag* b = second.Lookup(name);
    auto again = b->Set(text);
    FUZZ_CHECK(again.has_value(), std::string(name) + ": \"" + std::string(word) + "\" gives the text \"" + text +
                                      "\", which does not set: " + again.error().text());
    FUZZ_CHECK(b->value_text() == text, std::string(name) + ": \"" + text + "\" sets to \"" + b->value_text() + "\"");
  }
}

void CheckDockerRewrite(const Args& argv) {
  Args rewritten = nv::app::RewriteDockerCredentialArgs(argv);
  if (rewritten == argv) return;
  FUZZ_CHECK(!argv.empty() && rewritten.size() == argv.size() + 1 && rewritten[0] == argv[0] &&
                 rewritten[1] == "docker-credential-helper" && Args(rewritten.begin() + 2, rewritten.end()) ==
                                                                   Args(argv.begin() + 1, argv.end()),
             Joined(argv) + " became " + Joined(rewritten));
  std::string_view program = argv[0];
  size_t slash = program.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  FUZZ_CHECK(base.starts_with("docker-credential-"), "rewrote the start of " + argv[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  if (size > 4096) return 0;  // command lines are short; long ones only slow the search
  Args args = text.empty() ? Args{} : nv::fuzz::SplitWords(text, '\n');
  CheckExecute(args);
  CheckOutputFormatScan(args);
  if (!args.empty()) CheckValueText(args.front());
  CheckDockerRewrite(args);
  return 0;
}
