// The examples people copy: the README's demo and every shell example of the
// help topics, run as written against the demo stand-in. Each run has a
// network of its own (a new network and process namespace), so the fixed
// ports the texts use are free and everything it starts ends with it; every
// command must succeed except those the text shows failing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/catalogue.hpp"
#include "doc/json.hpp"
#include "standin/demo_api.hpp"
#include "support/build_paths.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nv::testing::ShellQuoteForTest;

const std::string kOrg(nv::standin::kDemoOrganizationId);

std::string ReadText(const fs::path& path) { return fs::exists(path) ? nv::testing::ReadFile(path) : std::string(); }

/// The text of a Markdown section: from its heading to the next heading of the same level.
std::string Section(const std::string& markdown, const std::string& heading) {
  size_t start = markdown.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  size_t end = markdown.find("\n## ", start + heading.size() + 2);
  return markdown.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/// The bodies of the fenced blocks of a language ("sh", "json"), in order.
std::vector<std::string> FencedBlocks(const std::string& markdown, const std::string& language = "sh") {
  std::vector<std::string> blocks;
  const std::string fence = "```" + language + "\n";
  for (size_t at = 0; (at = markdown.find(fence, at)) != std::string::npos;) {
    size_t body = at + fence.size();
    size_t end = markdown.find("```", body);
    if (end == std::string::npos) break;
    // A block indented in a list item: its lines lose the item's indentation.
    size_t line_start = markdown.rfind('\n', at) + 1;
    std::string indent = markdown.substr(line_start, at - line_start);
    std::string text;
    for (size_t pos = body; pos < end;) {
      size_t nl = std::min(markdown.find('\n', pos), end);
      std::string line = markdown.substr(pos, nl - pos);
      if (line.starts_with(indent)) line.erase(0, indent.size());
      if (nl < end) text += line + "\n";  // the closing fence's indentation is not a line
      pos = nl + 1;
    }
    blocks.push_back(text);
    at = end + 3;
  }
  return blocks;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

struct ScriptRun {
  int code = -1;
  std::string out, err;
  std::vector<std::string> failed;  // "<command> => <status>", one per failing command
};

/// A folder laid out as the checkout is where the examples run: build/norvane (a
/// copy, since `auth configure-docker` puts Docker's helper beside it),
/// build/norvane-standin, a home, and a browser that follows the sign-in page's
/// redirects back to the program as a person's browser does.
class Sandbox {
 public:
  Sandbox() {
    const fs::path build = dir_.path() / "build";
    fs::create_directories(build);
    fs::copy_file(nv::testing::kBinary, build / "norvane");
    fs::create_symlink(fs::path(nv::testing::kBinary).parent_path() / "norvane-standin", build / "norvane-standin");
    fs::create_directories(dir_.path() / "home");
    dir_.Write("browser.sh", "#!/bin/sh\nexec curl -sS -L -o /dev/null --max-time 30 \"$1\"\n");
    fs::permissions(dir_.path() / "browser.sh", fs::perms::owner_all);
  }

  fs::path path() const { return dir_.path(); }
  void Write(const std::string& name, const std::string& content) const { dir_.Write(name, content); }

  /// Runs `script` with bash in the folder, in a network of its own with only
  /// loopback up; standard input is `input` (empty unless an example reads a
  /// secret there: the program takes a piped standard input for a request body).
  /// Each command that fails is noted.
  ScriptRun RunScript(const std::string& script, const std::string& extra_env = {},
                      const std::string& input = {}) const {
    const std::string d = dir_.path().string();
    dir_.Write("input", input);
    dir_.Write("run.sh", "set -o pipefail\ntrap 'printf \"%s => %s\\n\" \"$BASH_COMMAND\" $? >>" +
                             ShellQuoteForTest(d + "/failed") + "' ERR\n" + script);
    std::string env = "env -i PATH=" + ShellQuoteForTest(d + "/build") +
                      ":/usr/bin:/bin HOME=" + ShellQuoteForTest(d + "/home") +
                      " BROWSER=" + ShellQuoteForTest(d + "/browser.sh") + " " + extra_env + " ";
    // The sanitizer builds need their options in every process they start.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env += std::string(name) + "=" + ShellQuoteForTest(value) + " ";
    nv::testing::ShellOutcome o = nv::testing::RunShellLine(
        "cd " + ShellQuoteForTest(d) + " && " + env +
            "timeout 300 unshare --net --pid --fork --kill-child bash -c 'ip link set lo up && exec bash run.sh' "
            "<input",
        dir_.path());
    ScriptRun run{o.code, o.out, o.err, {}};
    const std::string failed = ReadText(dir_.path() / "failed");
    for (size_t pos = 0; pos < failed.size();) {
      size_t nl = failed.find('\n', pos);
      run.failed.push_back(failed.substr(pos, nl - pos));
      pos = nl == std::string::npos ? failed.size() : nl + 1;
    }
    fs::remove(dir_.path() / "failed");
    return run;
  }

 private:
  nv::testing::TempDir dir_;
};

// The demo stand-in on the port the texts use, ready before the example runs.
constexpr std::string_view kStartDemo =
    "rm -f standin.url\n"
    "build/norvane-standin --port 8080 >standin.url 2>standin.log &\n"
    "until [ -s standin.url ]; do sleep 0.1; done\n";
const std::string kDemoServers =
    "NORVANE_SERVER=http://127.0.0.1:8080/v1 NORVANE_AUTH_SERVER=http://127.0.0.1:8080 "
    "NORVANE_OBSERVABILITY_SERVER=http://127.0.0.1:8080 ";
const std::string kDemoCredentials =
    "NORVANE_ACCESS_TOKEN_ID=demo NORVANE_ACCESS_TOKEN_SECRET=demo NORVANE_ORGANIZATION_ID=" + kOrg + " ";

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(DocumentedExamples, TheReadmeDemoRunsAsWritten) {
  ASSERT_EQ(geteuid(), 0u) << "a network of its own needs root";
  const std::string readme = ReadText(fs::path(nv::testing::kSourceDir) / "README.md");
  std::string script;
  int blocks = 0;
  for (const std::string& block : FencedBlocks(Section(readme, "## Try it without an account"))) {
    // Joining a node needs the SSH tests' machine, not the demo; the machine tests run that course.
    if (block.find("bench_node") != std::string::npos) continue;
    script += block;
    ++blocks;
  }
  ASSERT_EQ(blocks, 4) << "the demo, the browser login, the integrations and kubectl";

  Sandbox box;
  ScriptRun run = box.RunScript(script);
  EXPECT_EQ(run.code, 0) << run.err;
  // The one failure the README shows on purpose, with the exit code it names.
  EXPECT_EQ(Joined(run.failed), "build/norvane clusters describe nope => 66\n") << run.err;
  EXPECT_NE(run.out.find("exit 66\n"), std::string::npos);
  EXPECT_NE(run.err.find("Successfully logged in"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("{\"Username\":\"oauth\",\"Secret\":\"demo-token\"}"), std::string::npos)
      << "the Docker helper's answer\n"
      << run.out;
  EXPECT_NE(run.out.find("list_clusters"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("NAME          STATUS   ROLES    AGE"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("demo-node-1   Ready    <none>"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(box.path() / "home" / ".docker" / "config.json"));
}

// The values a person puts in for the help's placeholders.
const std::map<std::string, std::string> kPlaceholders = {
    {"<cluster-id>", "b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c"},
    {"<fleet-name>", "gpu"},
    {"<organization-id>", kOrg},
    {"<token-id>", "demo"},
    {"<group>", "clusters"},
    {"=...", "=demo"},
};

/// The files the help's examples name, as a person would have them.
void WriteExampleFiles(const Sandbox& box) {
  box.Write("ticket.yaml", "category: cluster\nbody: Nodes in the gpu fleet stay NotReady.\n");
  box.Write("screenshot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image");
  box.Write("logs.txt", "kubelet: node not ready\n");
  box.Write("kubelet.log", "kubelet: node not ready\n");
  box.Write("describe-node.txt", "Conditions: Ready False\n");
  box.Write("cluster.yaml", "name: from-file\nregion: us-east\nrelease_channel: stable\n");
}

std::string WithValues(std::string example) {
  for (const auto& [placeholder, value] : kPlaceholders) ReplaceAll(example, placeholder, value);
  return example;
}

TEST(DocumentedExamples, EveryShellExampleOfTheHelpRunsAgainstTheDemo) {
  ASSERT_EQ(geteuid(), 0u) << "a network of its own needs root";
  Sandbox box;
  WriteExampleFiles(box);
  int examples = 0;
  for (const char* topic : {"", "input", "automation", "registry"}) {
    SCOPED_TRACE(std::string("norvane help ") + topic);
    ScriptRun help = box.RunScript(std::string("norvane help ") + topic + "\n");
    ASSERT_EQ(help.code, 0) << help.err;
    std::vector<std::string> blocks = FencedBlocks(help.out);
    if (*topic == 0) {
      // The introduction's first steps are commands in its list.
      for (const char* line : {"auth --help", "clusters list", "<group> --help", "feedback --help"}) {
        ASSERT_NE(help.out.find(std::string("`norvane ") + line + "`"), std::string::npos) << line;
        blocks.push_back(std::string("norvane ") + line + "\n");
      }
    }
    // A page that adds a profile is followed from its start in one home, as its
    // steps build on each other; other examples run with the environment's token.
    bool adds_profile = false;
    for (const std::string& b : blocks) adds_profile = adds_profile || b.find("auth add-profile") != std::string::npos;
    fs::remove_all(box.path() / "home");
    fs::create_directories(box.path() / "home");
    for (const std::string& block : blocks) {
      SCOPED_TRACE(block);
      ++examples;
      const std::string example = WithValues(block);
      const bool recipe = example.find("fleets update") != std::string::npos;
      const std::string describe = "norvane clusters fleets describe " + kPlaceholders.at("<cluster-id>") + " " +
                                   kPlaceholders.at("<fleet-name>") + " -o json";
      std::string script = std::string(kStartDemo);
      if (recipe) script += describe + " >before.json\n";
      script += example;
      if (recipe) script += describe + " >after.json\n";
      const std::string input = example.find("-stdin") != std::string::npos ? "demo\n" : "";
      ScriptRun run = box.RunScript(script, kDemoServers + (adds_profile ? "" : kDemoCredentials), input);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(Joined(run.failed), "") << run.out << run.err;
      if (recipe) {
        // Read, project, update: the fleet keeps everything but its update time.
        auto before = nv::doc::ParseJson(ReadText(box.path() / "before.json"));
        auto after = nv::doc::ParseJson(ReadText(box.path() / "after.json"));
        ASSERT_TRUE(before && after && after->is_map());
        after->as_map().erase("updated_at");
        EXPECT_EQ(*before, *after) << ReadText(box.path() / "after.json");
        ASSERT_NE(before->find("aws"), nullptr) << "the demo's gpu fleet runs on aws";
      }
    }
  }
  EXPECT_GE(examples, 14) << "fewer examples found than the topics hold";
}

// The demo's records for the upper-case placeholders of the commands' examples.
const std::map<std::string, std::string> kCommandPlaceholders = {
    {"CLUSTER_ID", "b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c"},
    {"TICKET_ID", "TCK-1042"},
    {"TOKEN_ID", "4b3a2c1d-9e8f-4a7b-8c6d-5e4f3a2b1c0d"},
    {"USER_ID", "8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d"},
    {"ITEM_ID", "rm-ipv6"},
    {"INVITE_CODE", "inv-4q8r2t"},
};

TEST(DocumentedExamples, EveryShellExampleOfTheCommandsHelpRunsAgainstTheDemo) {
  ASSERT_EQ(geteuid(), 0u) << "a network of its own needs root";
  Sandbox box;
  WriteExampleFiles(box);
  int examples = 0;
  for (const nv::api::Operation& op : nv::api::Operations()) {
    for (std::string example : FencedBlocks(std::string(op.LongDesc()))) {
      SCOPED_TRACE(example);
      ++examples;
      for (const auto& [placeholder, value] : kCommandPlaceholders) ReplaceAll(example, placeholder, value);
      // Each example meets the demo as seeded, as a person trying one would.
      ScriptRun run = box.RunScript(std::string(kStartDemo) + example,
                                    kDemoServers + kDemoCredentials + "PASSWORD=correct-horse-battery");
      EXPECT_EQ(Joined(run.failed), "") << run.out << run.err;
    }
  }
  EXPECT_GE(examples, 31) << "fewer examples found than the commands hold";
}

TEST(DocumentedExamples, TheSettingsFileOfTheHelpIsTheSameAsItsOption) {
  ASSERT_EQ(geteuid(), 0u) << "a network of its own needs root";
  Sandbox box;
  ScriptRun help = box.RunScript("norvane help config\n");
  ASSERT_EQ(help.code, 0) << help.err;
  std::vector<std::string> files = FencedBlocks(help.out, "json");
  ASSERT_EQ(files.size(), 1u) << help.out;
  ASSERT_NE(help.out.find("is the same as passing `--verbose`"), std::string::npos);
  box.Write("home/.config/norvane/config.json", files[0]);
  ScriptRun run =
      box.RunScript(std::string(kStartDemo) + "norvane clusters list -q '[].name'\n", kDemoServers + kDemoCredentials);
  EXPECT_EQ(Joined(run.failed), "") << run.err;
  EXPECT_NE(run.err.find(" verbose=true"), std::string::npos) << "the settings line --verbose prints\n" << run.err;
}

}  // namespace
