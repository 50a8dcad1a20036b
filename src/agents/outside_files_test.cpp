// Every file of another program the agents commands read, and our own
// update-check.json, replaced by something that is not a settings file: each
// read must end at once (no waiting on a FIFO, no reading /dev/zero until
// memory runs out), with the file named where the reader reports at all.
#include <gtest/gtest.h>

#include <functional>

#include "agents/agents_test_support.hpp"
#include "agents/json_file.hpp"
#include "agents/marketplace_entry.hpp"
#include "agents/providers_each.hpp"
#include "agents/update_check_file.hpp"
#include "support/odd_files.hpp"

namespace nv::agents {
namespace {

using testing::StandInMachine;

struct Reader {
  std::string name;
  /// Where the file sits, under the machine's directory.
  std::string relative;
  /// Reads it as the program does: the error text where there is one.
  std::function<std::string(const StandInMachine&, const Env&, const std::string& path)> read;
  /// Whether the reader reports (else it carries on as without the file).
  bool reports;
};

TEST(OutsideFiles, NoReaderHangsOrRunsOutOfMemoryOnAFileThatIsNotOne) {
  const Reader readers[] = {
      {"Claude Code's settings.json", "home/.claude/settings.json",
       [](const StandInMachine&, const Env&, const std::string& path) {
         auto entry = readMarketplaceEntry(path);
         // A set-up must not write over it either.
         auto written = writeMarketplaceEntry(path);
         EXPECT_FALSE(written);
         return entry ? std::string() : entry.error().text();
       },
       true},
      {"update-check.json", "config/agents/update-check.json",
       [](const StandInMachine&, const Env& env, const std::string&) {
         EXPECT_TRUE(UpdateCheckDue(env, std::chrono::system_clock::now()));
         return std::string();
       },
       false},
      {"Kiro's installed.json", "home/.kiro/powers/installed.json",
       [](const StandInMachine& m, const Env& env, const std::string&) {
         m.Agent("kiro-cli", "");
         return NewKiro(env)->Detect(Context{}).Error;
       },
       true},
      {"Kiro's mcp.json", "home/.kiro/settings/mcp.json",
       [](const StandInMachine&, const Env&, const std::string& path) {
         auto object = readJSONObject(path);
         return object ? std::string() : object.error().text();
       },
       true},
      {"Cursor's plugin.json", "home/.cursor/plugins/cache/norvane/norvane/1.0.0/.cursor-plugin/plugin.json",
       [](const StandInMachine& m, const Env& env, const std::string&) {
         m.Agent("cursor-agent", "");
         AgentStatus st = NewCursor(env)->Detect(Context{});
         EXPECT_EQ(st.Version, "");
         return std::string();
       },
       false},
  };
  for (const Reader& r : readers) {
    for (nv::testing::OddFile kind : nv::testing::kOddFiles) {
      SCOPED_TRACE(r.name + ": " + nv::testing::OddReason(kind));
      StandInMachine m;
      Env env = m.MakeEnv();
      const std::string path = (m.dir().path() / r.relative).string();
      nv::testing::PlantOddFile(kind, path);
      std::string error = nv::testing::WithoutHanging(path, [&] { return r.read(m, env, path); });
      if (r.reports) {
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(nv::testing::OddReason(kind)), std::string::npos) << error;
      }
    }
  }
}

}  // namespace
}  // namespace nv::agents
