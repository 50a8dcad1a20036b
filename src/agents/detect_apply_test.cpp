// Detection of all agents at once, and set-up of a list of them in turn.
#include <gtest/gtest.h>

#include <chrono>

#include "agents/agents_test_support.hpp"
#include "agents/apply.hpp"
#include "agents/provider.hpp"

namespace nv::agents {
namespace {

using namespace std::chrono_literals;
using testing::StandInMachine;

// A provider whose set-up succeeds (manually for the ID "manual") or fails.
class Scripted final : public Provider {
 public:
  // Leaves its mark on what it returns, and counts or stores its calls so that a test can see what
  // Apply did with it.
  Scripted(const Env& env, std::string id, bool fail = false) : Provider(env), id_(std::move(id)), fail_(fail) {}
  std::string ID() const override { return id_; }
  std::string Name() const override { return "Agent " + id_; }
  AgentStatus Detect(const Context&) const override {
    ++detections;
    // The "after-" version appears only in a fresh detection, so finding it in a result proves
    // that Apply detected again after the set-up.
    return AgentStatus{.Agent = id_, .Name = Name(), .Detected = true, .Installed = true, .Version = "after-" + id_};
  }
  Result<Outcome> Setup(const Context&, const AgentStatus& st, const Source& source) const override {
    sources.push_back(source.Dir);
    if (fail_) return Fail("Error: " + id_ + " broke");
    return Outcome{.Manual = id_ == "manual", .Notes = {"note of " + id_}};
  }
  // Mutable because Detect and Setup are const in the interface.
  mutable int detections = 0;
  mutable std::vector<std::string> sources;

 private:
  std::string id_;
  bool fail_;
};

TEST(DetectAll, RunsEveryAgentsCommandsAtOnceAndKeepsTheOrder) {
  StandInMachine m;
  // The slowest agent comes first, so results gathered in order of completion would put copilot
  // before codex and codex before claude, and the order check would fail.
  m.Agent("claude", "sleep 3; echo '[]'");
  m.Agent("codex", "sleep 2; echo '{}'");
  m.Agent("copilot", "sleep 1; echo '[]'");
  m.Agent("kiro-cli", "");
  Env env = m.MakeEnv();
  auto started = std::chrono::steady_clock::now();
  auto statuses = DetectAll(Context{}, AllProviders(env));
  auto took = std::chrono::steady_clock::now() - started;
  std::vector<std::string> ids;
  // Packs each status into one string: "claude+" is detected without an error, "cursor-" is not
  // detected. Any error text would follow the sign and break the comparison.
  for (const auto& st : statuses) ids.push_back(st.Agent + (st.Detected ? "+" : "-") + st.Error);
  EXPECT_EQ(ids, (std::vector<std::string>{"claude+", "codex+", "copilot+", "antigravity-", "cursor-", "kiro+"}));
  // One after another would take six seconds; side by side, a little over three.
  EXPECT_LT(took, 5500ms);
}

// Writes begin and end calls into one list, so the test checks their order across agents as well
// as their text. Details are dropped.
class RecordingReporter final : public report::Reporter {
 public:
  void Begin(std::string_view title) override { events.push_back("begin " + std::string(title)); }
  void Detail(std::string_view) override {}
  void End(const std::optional<Error>& err) override { events.push_back(err ? "end " + err->text() : "end ok"); }
  std::vector<std::string> events;
};

TEST(Apply, SetsUpEachInTurnAndKeepsGoingAfterAFailure) {
  // An empty Env is enough, because the scripted providers never call through it.
  Env env;
  Providers providers;
  providers.push_back(std::make_unique<Scripted>(env, "a"));
  providers.push_back(std::make_unique<Scripted>(env, "broken", true));
  providers.push_back(std::make_unique<Scripted>(env, "manual"));
  // Only the first is marked installed, which selects "Updating" and "updated" for it and
  // "Installing" for the others. None has a version, so any version in the results comes from a
  // later detection.
  std::vector<AgentStatus> statuses{{.Agent = "a", .Name = "Agent a", .Installed = true},
                                    {.Agent = "broken", .Name = "Agent broken"},
                                    {.Agent = "manual", .Name = "Agent manual"}};
  RecordingReporter reporter;
  auto results = Apply(Context{}, providers, statuses, "/src", reporter);
  // The third agent's events follow the failed end of the second, which shows that one failure
  // does not stop the run.
  EXPECT_EQ(reporter.events,
            (std::vector<std::string>{"begin Updating the Norvane plugin in Agent a", "end ok",
                                      "begin Installing the Norvane plugin in Agent broken", "end Error: broken broke",
                                      "begin Installing the Norvane plugin in Agent manual", "end ok"}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Action, "updated");
  EXPECT_EQ(results[0].Version, "after-a");
  EXPECT_EQ(results[0].Notes, (std::vector<std::string>{"note of a"}));
  EXPECT_EQ(results[1].Action, "failed");
  EXPECT_EQ(results[1].Error, "Error: broken broke");
  EXPECT_EQ(results[1].Version, "");
  EXPECT_EQ(results[2].Action, "manual");
  // The cast is valid because the test itself put a Scripted at index 1.
  auto& broken = static_cast<Scripted&>(*providers[1]);
  EXPECT_EQ(broken.detections, 0) << "a failed set-up is not detected again";
  EXPECT_EQ(broken.sources, (std::vector<std::string>{"/src"}));
}

}  // namespace
}  // namespace nv::agents
