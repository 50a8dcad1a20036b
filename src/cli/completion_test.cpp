// Shell completion: the candidates `__complete` prints for a small tree, and
// the generated bash script driving a real bash against those answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/command.hpp"
#include "support/temp_dir.hpp"

namespace nv::cli {
namespace {

Status Nothing(Command&, const Args&) { return {}; }

constexpr std::string_view kFormats[] = {"json", "yaml"};
constexpr std::string_view kTiers[] = {"free", "pro", "premium"};

struct Tree {
  Command root{"demo", "Demo"};
  io::StringWriter out;

  Tree() {
    root.SetOut(&out);
    root.PersistentFlags().AddBool("verbose", "", false, "Verbose output");
    root.PersistentFlags().AddString("output-format", "o", "auto", "Output format").CompleteWith(FixedValues(kFormats));
    auto& clusters = root.AddCommand(std::make_unique<Command>("clusters", "Manage clusters"));
    clusters.aliases = {"cl"};
    auto& describe =
        clusters.AddCommand(std::make_unique<Command>("describe {cluster-id}", "Describe a cluster", Nothing));
    describe.aliases = {"show"};
    describe.args = ExactArgs(1);
    describe.Flags().AddString("region", "", "", "Region name").MarkRequired();
    describe.Flags()
        .AddString("filename", "f", "", "Read from file\nor from standard input")
        .CompleteWith(FileValues());
    describe.Flags().AddString("tier", "", "", "Tier").CompleteWith(FixedValues(kTiers));
    describe.Flags().AddStringList("tag", "t", {}, "Tags", true);
    describe.Flags().AddBool("internal", "", false, "Internal").MarkHidden();
    clusters.AddCommand(std::make_unique<Command>("list", "List clusters", Nothing)).aliases = {"ls"};
    root.AddCommand(std::make_unique<Command>("secret-cmd", "Secret", Nothing)).hidden = true;
  }

  std::string Complete(const Args& words, std::string_view request = "__complete") {
    Args argv{std::string(request)};
    argv.insert(argv.end(), words.begin(), words.end());
    Status st = root.Execute(argv);
    EXPECT_TRUE(st) << st.error().text();
    return out.text();
  }
};

constexpr char kRootCandidates[] =
    "clusters\tManage clusters\n"
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "help\tHelp about any command\n";

TEST(Completion, CandidatesAndDirectives) {
  struct Case {
    Args words;  // the last one is the partial word
    std::string want;
  };
  std::vector<Case> cases = {
      {{""}, std::string(kRootCandidates) + ":4\n"},
      {{"c"},
       "clusters\tManage clusters\ncompletion\tGenerate the autocompletion script for the specified shell\n:4\n"},
      {{"-o", "json", "clu"}, "clusters\tManage clusters\n:4\n"},
      {{"zzz"}, ":4\n"},
      {{"clusters", "l"}, "list\tList clusters\n:4\n"},
      // Aliases resolve, and match when the name does not.
      {{"cl", "s"}, "show\tDescribe a cluster\n:4\n"},
      {{"cl", "ls"}, "ls\tList clusters\n:4\n"},
      // Missing required flags are offered first, alone.
      {{"clusters", "describe", "--"}, "--region\tRegion name\n:4\n"},
      // Then every visible flag not given yet (lists repeat), inherited first; only the
      // first line of a description.
      {{"clusters", "describe", "--region", "eu", "--tag", "a", "-"},
       "--output-format\tOutput format\n-o\tOutput format\n--verbose\tVerbose output\n"
       "--filename\tRead from file\n-f\tRead from file\n--help\thelp for describe\n-h\thelp for describe\n"
       "--tag\tTags\n-t\tTags\n--tier\tTier\n:4\n"},
      // Values of flags that know theirs: in the word after the flag, or after "=" as whole words.
      {{"clusters", "describe", "-o", ""}, "json\nyaml\n:4\n"},
      {{"-o", "y"}, "yaml\n:4\n"},
      {{"clusters", "describe", "--output-format=j"}, "--output-format=json\n:4\n"},
      {{"clusters", "describe", "-o="}, "-o=json\n-o=yaml\n:4\n"},
      {{"clusters", "describe", "--tier", "p"}, "pro\npremium\n:4\n"},
      {{"clusters", "describe", "--tier", "x"}, ":4\n"},
      // File flags leave the word to the shell's file names.
      {{"clusters", "describe", "-f", "my"}, ":0\n"},
      // Values of other flags, positional arguments and unknown commands: nothing, files allowed.
      {{"clusters", "describe", "--region", ""}, ":0\n"},
      {{"clusters", "describe", "--region=e"}, ":0\n"},
      {{"clusters", "describe", "abc", ""}, ":0\n"},
      {{"bogus", ""}, ":0\n"},
      {{"clusters", "describe", "--bogus", "x", ""}, ":0\n"},
      // The help command completes command names.
      {{"help", "cl"}, "clusters\tManage clusters\n:4\n"},
      {{"help", "clusters", ""}, "describe\tDescribe a cluster\nlist\tList clusters\n:4\n"},
      {{"completion", ""},
       "bash\tGenerate the autocompletion script for bash\nfish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for zsh\n:4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Tree t;
    EXPECT_EQ(t.Complete(c.words), c.want);
  }
}

TEST(Completion, NoDescriptionRequestAndRequestCommandsStayOutOfTheTree) {
  Tree t;
  EXPECT_EQ(t.Complete({""}, "__completeNoDesc"), "clusters\ncompletion\nhelp\n:4\n");
  EXPECT_EQ(t.root.FindChild("__complete"), nullptr);
  EXPECT_EQ(t.root.FindChild("__completeNoDesc"), nullptr);
  // Outside a completion request the word is just an unknown command.
  Status st = t.root.Execute({"bogus", "__complete"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), R"(unknown command "bogus" for "demo")");
}

// Runs `script` with bash in `dir` and returns its standard output.
std::string RunBash(const std::filesystem::path& dir, const std::string& script) {
  nv::testing::TempDir scratch;
  auto file = scratch.Write("driver.sh", script);
  std::string command = "cd '" + dir.string() + "' && bash '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int rc = pclose(pipe);
  if (rc != 0) out += "[exit " + std::to_string(rc) + "]";
  return out;
}

TEST(Completion, BashScriptCompletesThroughTheProgram) {
  Tree generator;
  ASSERT_TRUE(generator.root.Execute({"completion", "bash"}));
  const std::string bash_script = generator.out.text();

  nv::testing::TempDir dir;
  auto script = dir.Write("demo.bash", bash_script);
  auto work = dir.path() / "work";
  dir.Write("work/notes.txt", "");
  dir.Write("work/my file.yaml", "");
  std::filesystem::create_directories(work / "nested");

  struct Case {
    Args comp_words;  // as bash splits the line; the last is the word under the cursor
    std::string want_reply;
  };
  std::vector<Case> cases = {
      {{"demo", "clusters", "l"}, "1\nlist\n"},
      {{"demo", ""}, "3\nclusters\ncompletion\nhelp\n"},
      {{"demo", "-o", "json", "clusters", "describe", "--"}, "1\n--region\n"},
      // Nothing to offer and files allowed: the script falls back to file names.
      {{"demo", "clusters", "describe", "abc", ""}, "3\nmy file.yaml\nnested\nnotes.txt\n"},
      // A name with a space stays one candidate.
      {{"demo", "clusters", "describe", "-f", "my"}, "1\nmy file.yaml\n"},
      // The program answers whole words; readline replaces only what follows "=".
      {{"demo", "clusters", "describe", "--output-format=j"}, "1\njson\n"},
      // Nothing to offer and files not allowed: an empty reply.
      {{"demo", "zzz"}, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.comp_words));
    // The program's real answer for this line, served by a stand-in `demo` that also
    // records how the script called it.
    Tree t;
    Args request(c.comp_words.begin() + 1, c.comp_words.end());
    auto canned = dir.Write("canned.txt", t.Complete(request));
    auto args_file = dir.path() / "args.txt";
    std::string words;
    for (const auto& w : c.comp_words) words += " '" + w + "'";
    std::string driver = "source '" + script.string() + "'\n" +
                         "demo() { printf '%s\\n' \"$@\" > '" + args_file.string() + "'; cat '" + canned.string() +
                         "'; }\n" + "COMP_WORDS=(" + words + ")\nCOMP_CWORD=" +
                         std::to_string(c.comp_words.size() - 1) + "\n__demo_complete\n" +
                         "echo \"${#COMPREPLY[@]}\"\n" +
                         "if (( ${#COMPREPLY[@]} )); then printf '%s\\n' \"${COMPREPLY[@]}\" | sort; fi\n";
    EXPECT_EQ(RunBash(work, driver), c.want_reply);
    std::string want_args = "__complete\n";
    for (const auto& w : request) want_args += w + "\n";
    EXPECT_EQ(nv::testing::ReadFile(args_file), want_args);
  }
}

TEST(Completion, ScriptsCallBackTheProgram) {
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    Tree t;
    ASSERT_TRUE(t.root.Execute({"completion", shell, "--no-descriptions"}));
    const std::string& script = t.out.text();
    EXPECT_NE(script.find("__completeNoDesc"), std::string::npos);
    EXPECT_NE(script.find("demo"), std::string::npos);
  }
  Tree t;
  ASSERT_TRUE(t.root.Execute({"completion", "bash"}));
  EXPECT_NE(t.out.text().find("complete -F __demo_complete 'demo'\n"), std::string::npos);
  EXPECT_EQ(t.out.text().find("__completeNoDesc"), std::string::npos);
}

}  // namespace
}  // namespace nv::cli
