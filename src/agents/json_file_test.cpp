/*
 * Checks how JSON settings files are read and rewritten, both directly and through the marketplace
 * entry kept inside them. The tests that touch the disk build their files in a temporary directory
 * of their own, run the code, and compare the bytes, modes and names that are left. Two of them
 * race a rewrite: one against a thread that saves the same file, the other against SIGKILL sent to
 * a forked child. Small helpers read a file's mode and list the temporaries a rewrite has left
 * beside it.
 */
#include "agents/json_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "doc/json.hpp"
#include "sys/fd.hpp"

#include "agents/marketplace_entry.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

namespace fs = std::filesystem;

// Follows links, as stat does, and keeps the permission, set-id and sticky bits. A file that
// cannot be examined gives 0, so a comparison with 0600 or 0644 fails for it too.
unsigned Mode(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Temporaries are recognised by a name starting with ".settings". Neither settings.json, which has
// no leading dot, nor the settings.json.other of SaveAsAnotherProgram is counted.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".settings")) names.push_back(e.path().filename());
  return names;
}

// The input has both levels out of order, two numbers whose text a conversion to double would
// change (1.50 and 1e2), and characters that HTML escaping would replace. The output must differ
// in member order and white space alone.
TEST(JSONFile, RewriteSortsMembersAndKeepsNumberText) {
  testing::TempDir dir;
  auto path = dir.Write("settings.json", R"({"b": {"z": 1.50, "y": [3, 1e2]}, "a": "<&>"})");
  auto object = readJSONObject(path);
  ASSERT_TRUE(object) << object.error().text();
  ASSERT_TRUE(writeJSONObject(path, *object));
  EXPECT_EQ(dir.Read("settings.json"),
            "{\n  \"a\": \"<&>\",\n  \"b\": {\n    \"y\": [\n      3,\n      1e2\n    ],\n    \"z\": 1.50\n  }\n}\n");
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(JSONFile, MissingOrBlankFilesAreEmptyAndOthersFailWithThePath) {
  testing::TempDir dir;
  auto none = readJSONObject((dir.path() / "none.json").string());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto blank = readJSONObject(dir.Write("blank.json", " \n\t"));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());

  // The text ends where a value must follow, so the parser's own error is wrapped. The test pins
  // the path and the fixed words before it, not the parser's wording.
  auto broken = dir.Write("broken.json", "{\"a\": ");
  auto bad = readJSONObject(broken);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with(broken.string() + " is not valid JSON: ")) << bad.error().text();
  auto list = readJSONObject(dir.Write("list.json", "[1]"));
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().text().find("is not valid JSON"), std::string::npos);
  // null parses, but is refused with a message of its own instead of being taken as an empty
  // object, as a blank file is.
  auto null = readJSONObject(dir.Write("null.json", "null"));
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().text(), (dir.path() / "null.json").string() + " does not hold a JSON object");
}

TEST(JSONFile, ALinkStaysALinkAndTheTargetKeepsItsMode) {
  testing::TempDir dir;
  auto target = dir.Write("real/settings.json", "{}");
  ::chmod(target.c_str(), 0600);
  fs::create_directories(dir.path() / "conf");
  // The link's target is relative to conf/, the directory holding the link, so it resolves to
  // real/settings.json beside conf.
  fs::create_symlink("../real/settings.json", dir.path() / "conf/settings.json");
  ASSERT_TRUE(writeJSONObject((dir.path() / "conf/settings.json").string(), doc::Map{{"k", 1}}));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "conf/settings.json"));
  EXPECT_EQ(dir.Read("real/settings.json"), "{\n  \"k\": 1\n}\n");
  EXPECT_EQ(Mode(target), 0600u);

  // Neither new/ nor new/deeper/ exists yet, so the write has to create them. The mask in the
  // directory check asks that the 0755 bits are set and lets further bits pass.
  auto fresh = dir.path() / "new/deeper/settings.json";
  ASSERT_TRUE(writeJSONObject(fresh.string(), doc::Map{}));
  EXPECT_EQ(Mode(fresh), 0644u);
  EXPECT_EQ(Mode(fresh.parent_path()) & 0755u, 0755u);
}

TEST(JSONFile, AFailedRewriteLeavesNoTemporary) {
  testing::TempDir dir;
  // A directory in the file's place: the rename at the end fails, as root too.
  dir.Write("settings.json/inside", "x");
  EXPECT_FALSE(writeJSONObject((dir.path() / "settings.json").string(), doc::Map{{"k", 1}}));
  EXPECT_EQ(dir.Read("settings.json/inside"), "x");
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// What another program does when it saves the file: a whole new file renamed
// over it.
void SaveAsAnotherProgram(const fs::path& path, const std::string& text) {
  fs::path tmp = path.string() + ".other";
  {
    // The descriptor lives in an inner scope, so the file is complete and closed before the rename
    // puts it in place. O_TRUNC lets each save start afresh under the same name.
    sys::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(sys::WriteAll(fd.get(), text));
  }
  ASSERT_EQ(::rename(tmp.c_str(), path.c_str()), 0);
}

// Gives -1 when the file cannot be read or has no "saves" member. The agent numbers its saves from
// 1, so -1 never matches one. The reader keeps a number's text, which is why as_string works on it
// here.
long long SavesIn(const fs::path& path) {
  auto object = readJSONObject(path.string());
  if (!object) return -1;
  const doc::Value* saves = object->find("saves");
  return saves != nullptr ? std::atoll(std::string(saves->as_string()).c_str()) : -1;
}

TEST(JSONFile, ASaveByTheAgentDuringARewriteIsKept) {
  testing::TempDir dir;
  auto path = dir.Write("settings.json", R"({"saves": 0})");
  constexpr int kSaves = 200;
  std::atomic<long> rewrites{0};
  std::atomic<bool> writer_done{false};
  // Plain int: the agent thread alone changes it, and the main thread reads it after join.
  int lost = 0;
  // The agent saves while set-ups keep rewriting the file; after each save it
  // waits for a rewrite that was running or started then to end, and looks
  // whether its save is still there.
  std::thread agent([&] {
    for (int i = 1; i <= kSaves; ++i) {
      // With 5 rewrites counted here, the wait below ends at 7. A rewrite may have replaced the
      // file without being counted yet, so a single further count could come from one that ended
      // before the save.
      long before = rewrites.load();
      SaveAsAnotherProgram(path, R"({"theme": "dark", "saves": )" + std::to_string(i) + "}");
      while (rewrites.load() < before + 2) std::this_thread::yield();
      if (SavesIn(path) != i) ++lost;
    }
    writer_done = true;
  });
  // Rewrites without a pause until the agent has made its last save, so that saves keep falling in
  // the middle of a rewrite.
  while (!writer_done) {
    auto written = writeMarketplaceEntry(path.string());
    ASSERT_TRUE(written) << written.error().text();
    ++rewrites;
  }
  agent.join();
  EXPECT_EQ(lost, 0) << "saves lost of " << kSaves;
  // The last save must be in the file at the end, together with the marketplace entry that the
  // rewrites added to it.
  EXPECT_EQ(SavesIn(path), kSaves);
  auto entry = readMarketplaceEntry(path.string());
  ASSERT_TRUE(entry && *entry);
  EXPECT_TRUE((*entry)->AutoUpdate);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

int KillCount() {
  // bench/kill_loop.sh runs this test with a thousand.
  const char* n = std::getenv("NV_KILL_LOOP_KILLS");
  // Text that is not a number becomes 0 through atoi, and the loop then kills nothing.
  return n != nullptr ? std::atoi(n) : 150;
}

// Each round forks a child that rewrites the file in a loop, kills it at a random moment, and
// checks the file and what lies beside it. The file starts at 0600, so a temporary created with a
// looser mode would show.
TEST(JSONFile, KilledRewritesLeaveAtMostOneTemporaryThatTheNextRewriteRemoves) {
  testing::TempDir dir;
  // Large enough (as some agents' settings grow) that a kill often lands while it is written.
  const std::string big = R"({"token": "secret-0123456789", "history": ")" + std::string(3 << 20, 'h') + "\"}";
  auto path = dir.Write("settings.json", big);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // A fixed seed gives the same series of delays on each run of a build, though where a kill lands
  // still depends on timing.
  std::mt19937 random(7);
  const int kills = KillCount();
  for (int k = 0; k < kills; ++k) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit alone, so it never runs the parent's test clean-up or removes
    // the shared temporary directory. It still holds its own copy of the pipe's read end, so its
    // writes do not raise SIGPIPE once the parent has closed its copy.
    if (child == 0) {
      // Tells the parent after each whole rewrite, so that its kill falls in a rewrite.
      for (;;) {
        if (!writeMarketplaceEntry(path.string())) ::_exit(1);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char got = 0;
    // The parent has closed its write end, so if the child exits early this read returns 0 instead
    // of blocking. A byte means that one whole rewrite is done.
    ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the child's first rewrite failed";
    ::close(ready[0]);
    // A rewrite of this file takes some milliseconds: any moment of one.
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child that was killed from one that left with status 1 because a rewrite or a pipe
    // write failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rewrite failed in the child";
    // The file is always whole, and a copy of its secret is never left readable to others.
    auto object = readJSONObject(path.string());
    ASSERT_TRUE(object) << object.error().text();
    ASSERT_NE(object->find("token"), nullptr);
    auto left = Leftovers(dir.path());
    // The count stays at one over many rounds because each child finishes a rewrite before it is
    // killed, and that rewrite removes what the previous child left.
    ASSERT_LE(left.size(), 1u) << "after kill " << k;
    for (const auto& name : left) EXPECT_EQ(Mode(dir.path() / name) & 077, 0u) << name;
  }
  ASSERT_TRUE(writeMarketplaceEntry(path.string()));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
  EXPECT_EQ(Mode(path), 0600u);
}

TEST(JSONFile, BytesThatAreNotUTF8AreRefusedAndTheFileLeftAlone) {
  testing::TempDir dir;
  // In turn: a byte that UTF-8 never uses, a lead byte with no continuation, an encoded surrogate,
  // and a Latin-1 letter.
  for (std::string bad : {"\xff", "\xc3", "\xed\xa0\x80", "caf\xe9"}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    const std::string text = "{\"theme\": \"" + bad + "\", \"n\": 1}";
    auto path = dir.Write("settings.json", text);
    auto written = writeMarketplaceEntry(path.string());
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().text().starts_with(path.string() + " is not valid JSON")) << written.error().text();
    // Parsing fails before anything is rendered, so the bytes on disk must be the very ones
    // written above.
    EXPECT_EQ(dir.Read("settings.json"), text);
  }
}

TEST(JSONFile, DeeplyNestedSettingsAreReadWithinTheStack) {
  // Just below the reader's limit on depth: the object and 9,989 arrays.
  constexpr int kArrays = 9989;
  testing::TempDir dir;
  // The marketplace entry comes after the nested arrays, so finding it proves that the reader got
  // through the full depth and back out.
  auto path = dir.Write("settings.json", "{\"deep\": " + std::string(kArrays, '[') + std::string(kArrays, ']') +
                                             ", \"extraKnownMarketplaces\": {\"norvane\": {\"autoUpdate\": true, "
                                             "\"source\": {\"source\": \"github\", \"repo\": \"norvanehq/agents\"}}}}");
  auto entry = readMarketplaceEntry(path.string());
  ASSERT_TRUE(entry) << entry.error().text();
  ASSERT_TRUE(*entry);
  EXPECT_TRUE((*entry)->AutoUpdate);
}

// The old source is a directory with a "path". The write must replace that object whole, not merge
// into it, and yet keep the sibling "note" and the other marketplace.
TEST(MarketplaceEntry, WriteSetsSourceAndAutoUpdateAndKeepsTheRest) {
  testing::TempDir dir;
  auto path = dir.Write("settings.json", R"({"theme": "dark", "extraKnownMarketplaces": {
      "other": {"source": {"source": "git", "url": "x"}},
      "norvane": {"source": {"source": "directory", "path": "/src"}, "note": 7}}})");
  ASSERT_TRUE(writeMarketplaceEntry(path));
  auto object = readJSONObject(path);
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["theme"].as_string(), "dark");
  const auto& markets = (*object)["extraKnownMarketplaces"].as_map();
  EXPECT_TRUE(markets.contains("other"));
  const auto& ours = markets.find("norvane")->as_map();
  // The number 7 is compared as text because the reader keeps the digits as they were written.
  EXPECT_EQ(ours.find("note")->as_string(), "7");
  EXPECT_TRUE(ours.find("autoUpdate")->as_bool());
  const auto& source = ours.find("source")->as_map();
  EXPECT_EQ(source.size(), 2u);  // the old "path" is gone
  EXPECT_EQ(source.find("source")->as_string(), "github");
  EXPECT_EQ(source.find("repo")->as_string(), "norvanehq/agents");

  auto entry = readMarketplaceEntry(path);
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->Repo, "norvanehq/agents");
  EXPECT_TRUE((*entry)->AutoUpdate);
}

TEST(MarketplaceEntry, AMarketplaceListThatIsNoObject) {
  testing::TempDir dir;
  // An empty array is refused, not treated as an empty list of marketplaces, and the file stays as
  // it was. A null, tested next, counts as absent and is replaced.
  auto list = dir.Write("list.json", R"({"extraKnownMarketplaces": []})");
  auto failed = writeMarketplaceEntry(list);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), list.string() + ": extraKnownMarketplaces is not an object");
  EXPECT_EQ(dir.Read("list.json"), R"({"extraKnownMarketplaces": []})");

  auto null = dir.Write("null.json", R"({"extraKnownMarketplaces": null})");
  ASSERT_TRUE(writeMarketplaceEntry(null));
  auto entry = readMarketplaceEntry(null);
  ASSERT_TRUE(entry && *entry);

  auto invalid = dir.Write("invalid.json", "{oops");
  EXPECT_FALSE(writeMarketplaceEntry(invalid));
  EXPECT_EQ(dir.Read("invalid.json"), "{oops");
}

// No entry means false, while an entry with no repository gives nullopt, which is neither yes nor
// no. The repository is compared without regard to case, and another repository gives false
// whatever its flag. A true second argument turns an otherwise true result into false.
TEST(MarketplaceEntry, AutoUpdateStateFollowsTheEntry) {
  using E = MarketplaceEntry;
  EXPECT_EQ(autoUpdateState(std::nullopt, false), false);
  EXPECT_EQ(autoUpdateState(E{"", true}, false), std::nullopt);
  EXPECT_EQ(autoUpdateState(E{"NorvaneHQ/Agents", true}, false), true);
  EXPECT_EQ(autoUpdateState(E{"norvanehq/agents", true}, true), false);
  EXPECT_EQ(autoUpdateState(E{"norvanehq/agents", false}, false), false);
  EXPECT_EQ(autoUpdateState(E{"someone/fork", true}, false), false);
}

}  // namespace
}  // namespace nv::agents
