/*
 * Exercises the unpacking of a power from archives built in memory, and its download from servers
 * on the local machine. The extraction tests unpack into a directory one level down in a scratch
 * tree, then compare the whole tree with what the archive should have produced. The download tests
 * serve such archives and check both the new power and what remains beside it. A failed fetch must
 * leave the previous power as it was. Power() supplies the smallest archive that is accepted, and
 * most cases add entries to it.
 */
#include "agents/kiro_power.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/tar_fixture_test_support.hpp"
#include "archive/tar_gz_reader.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

namespace fs = std::filesystem;
using archive::testing::Dir;
using archive::testing::File;
using archive::testing::Hardlink;
using archive::testing::MakeTarGz;
using archive::testing::Symlink;
using archive::testing::TarEntry;
using nv::testing::ReadFile;
using nv::testing::TempDir;

// One message covers a lack of the manifest, of the skills or of both, so the extraction and
// download tests share it.
constexpr std::string_view kNoPower = "the archive has no .kiro-power/plugin.json or skills/";

// What a directory holds: relative paths, "/" after directories, " -> target" after links.
std::vector<std::string> Tree(const fs::path& root) {
  // Uses the error_code forms, so a root that cannot be opened gives an empty list instead of an
  // exception.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    // The link test must come first: is_directory follows links, and a link to a directory would
    // otherwise be listed as a directory. The iterator does not descend into such links.
    if (it->is_symlink()) {
      rel += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      rel += "/";
    }
    out.push_back(rel);
  }
  // Directory iteration has no set order, so the names are sorted to compare with the literal
  // lists in the tests.
  std::sort(out.begin(), out.end());
  return out;
}

// The two entries every good power has, under GitHub's top directory.
std::vector<TarEntry> Power(std::vector<TarEntry> more = {}) {
  // The two files hold 18 and 9 bytes, 27 in all, which the limit tests count on. Further entries
  // go after them, so the manifest and a skill have been seen by the time those are reached.
  std::vector<TarEntry> entries = {File("agents-1a2b/.kiro-power/plugin.json", R"({"name":"norvane"})"),
                                   File("agents-1a2b/skills/deploy/SKILL.md", "# Deploy\n")};
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// A scratch tree with the power's directory one level down, so that anything
// written beside or above it shows up in the scratch tree.
class ExtractPowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask decides the modes of new files, so it is fixed to make the expected 0644 and 0755
    // hold for whoever runs the tests. It belongs to the whole process, hence the restore in
    // TearDown.
    old_umask_ = ::umask(022);
    fs::create_directories(dir);
    fs::create_directories(outside);
    scratch.Write("outside/secret", "untouched");
  }
  void TearDown() override { ::umask(old_umask_); }

  // Everything in the scratch tree is the power's or the untouched secret beside it.
  void ExpectNothingOutside() {
    // Collects each offending path instead of stopping at the first, so a failure names them all.
    // The secret's content is checked as well, since overwriting it would not change the tree.
    std::vector<std::string> stray;
    for (const std::string& p : Tree(scratch.path()))
      if (p != "work/" && p != "outside/" && !p.starts_with("work/power/") && p != "outside/secret") stray.push_back(p);
    EXPECT_EQ(stray, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(outside / "secret"), "untouched");
  }

  // Declared before dir and outside, whose initialisers call scratch.path().
  TempDir scratch;
  fs::path dir = scratch.path() / "work" / "power";
  fs::path outside = scratch.path() / "outside";
  mode_t old_umask_ = 0;
};

TEST_F(ExtractPowerTest, TakesTheSettingsAndSkillsOnly) {
  // The entries marked "not taken" come close to the accepted names: another file of .kiro-power,
  // mcp.json one level too deep, skills under another directory, and plugin.json directly under
  // the top. The last entry is named "skills" with no slash, so there is no top directory to drop.
  std::string archive = MakeTarGz({
      Dir("agents-1a2b/"),
      File("agents-1a2b/README.md", "read me"),
      Dir("agents-1a2b/.kiro-power/"),
      File("agents-1a2b/.kiro-power/plugin.json", R"({"name":"norvane"})"),
      File("agents-1a2b/.kiro-power/mcp.json", R"({"mcpServers":{}})"),
      File("agents-1a2b/.kiro-power/POWER.md", "not taken"),
      File("agents-1a2b/.kiro-power/sub/mcp.json", "not taken"),
      Dir("agents-1a2b/skills/"),
      Dir("agents-1a2b/skills/empty/"),
      File("agents-1a2b/skills/deploy/SKILL.md", "# Deploy\n"),
      File("agents-1a2b/skills/deploy/scripts/run.sh", "echo run\n"),
      File("agents-1a2b/claude/skills/other.md", "not taken"),
      File("agents-1a2b/plugin.json", "not taken"),
      File("skills", "no slash: not taken"),
  });
  auto st = extractPower(archive, dir);
  ASSERT_TRUE(st) << st.error().text();
  // skills/deploy/ has no entry of its own and is made for the file in it, while skills/empty/
  // comes from its directory entry alone.
  EXPECT_EQ(Tree(dir),
            (std::vector<std::string>{"mcp.json", "plugin.json", "skills/", "skills/deploy/", "skills/deploy/SKILL.md",
                                      "skills/deploy/scripts/", "skills/deploy/scripts/run.sh", "skills/empty/"}));
  EXPECT_EQ(ReadFile(dir / "plugin.json"), R"({"name":"norvane"})");
  EXPECT_EQ(ReadFile(dir / "mcp.json"), R"({"mcpServers":{}})");
  EXPECT_EQ(ReadFile(dir / "skills/deploy/scripts/run.sh"), "echo run\n");
  EXPECT_EQ(fs::status(dir / "plugin.json").permissions(), static_cast<fs::perms>(0644));
  EXPECT_EQ(fs::status(dir / "skills/deploy").permissions(), static_cast<fs::perms>(0755));
  ExpectNothingOutside();
}

// Traces: "agents-1a2b/skills/../../x" cleans to "x", which has no slash and is not taken.
// "agents-1a2b/../../skills/up.md" cleans to "../skills/up.md", and dropping the part before the
// first slash leaves "skills/up.md", inside the power. In "/skills/abs.md" the part before the
// first slash is empty, so "skills/abs.md" remains. "/tmp/skills/abs2.md" leaves
// "tmp/skills/abs2.md", which does not start with "skills/".
TEST_F(ExtractPowerTest, HostileEntriesLandNowhereOutside) {
  std::string secret = (outside / "secret").string();
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
    std::vector<std::string> extra;  // in the power besides plugin.json and skills/deploy/SKILL.md
  } cases[] = {
      {"dot-dot out of skills folds into the dropped top",
       {File("agents-1a2b/skills/../../x", "x"), File("agents-1a2b/skills/../../../etc/x", "x"),
        File("agents-1a2b/skills/../../../../outside/x", "x")},
       {}},
      {"dot-dot above the top folds back into the power",
       {File("agents-1a2b/../../skills/up.md", "up")},
       {"skills/up.md"}},
      {"absolute names keep their first element as the top",
       {File("/skills/abs.md", "abs"), File("/tmp/skills/abs2.md", "abs2")},
       {"skills/abs.md"}},
      {"a symbolic link is not made, and a later file under its name is a plain directory",
       {Symlink("agents-1a2b/skills/link", fs::path(secret).parent_path().string()),
        File("agents-1a2b/skills/link/secret", "through the link?")},
       {"skills/link/", "skills/link/secret"}},
      {"a relative symbolic link is not made", {Symlink("agents-1a2b/skills/up", "../../../outside/secret")}, {}},
      {"a hard link is not made", {Hardlink("agents-1a2b/skills/hard", secret)}, {}},
      {"special files are not made", {TarEntry{"agents-1a2b/skills/fifo", '6', "", "", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty directory, because the whole tree is compared and files from
    // the case before would show up in it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto st = extractPower(MakeTarGz(Power(c.entries)), dir);
    // Skipped entries are not errors: the extraction succeeds, as the manifest and a skill are
    // present in each case.
    ASSERT_TRUE(st) << st.error().text();
    std::vector<std::string> want = {"plugin.json", "skills/", "skills/deploy/", "skills/deploy/SKILL.md"};
    // The expected list is sorted again after the extras are added, to match the order that Tree
    // gives.
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Tree(dir), want);
    ExpectNothingOutside();
  }
}

// The empty skills directory fails because "agents-1a2b/skills/" cleans to a path without its
// final slash. What remains is "skills", which does not match the prefix "skills/", so a directory
// or file below it is needed.
TEST_F(ExtractPowerTest, FailsWithoutTheManifestOrTheSkills) {
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"no plugin.json", {File("agents-1a2b/skills/deploy/SKILL.md", "x")}},
      {"no skills",
       {File("agents-1a2b/.kiro-power/plugin.json", "{}"), File("agents-1a2b/.kiro-power/mcp.json", "{}")}},
      {"an empty skills directory", {File("agents-1a2b/.kiro-power/plugin.json", "{}"), Dir("agents-1a2b/skills/")}},
      {"plugin.json elsewhere",
       {File("agents-1a2b/plugin.json", "{}"), File("agents-1a2b/.kiro-power/sub/plugin.json", "{}"),
        File("agents-1a2b/x/.kiro-power/plugin.json", "{}"), File("agents-1a2b/skills/a.md", "a")}},
      {"skills elsewhere",
       {File("agents-1a2b/.kiro-power/plugin.json", "{}"), File("agents-1a2b/.kiro-power/skills/a.md", "a"),
        File("skills/a.md", "no top directory to drop"), Symlink("agents-1a2b/skillz", "skills")}},
      {"plugin.json a symbolic link, which is not made",
       {Symlink("agents-1a2b/.kiro-power/plugin.json", "../README.md"), File("agents-1a2b/README.md", "{}"),
        File("agents-1a2b/skills/a.md", "a")}},
      {"an empty archive", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is not emptied between cases, so a manifest or skill from an earlier one may
    // still lie there. The result must depend on what this archive held, as extractPower notes
    // both in variables of the call.
    auto st = extractPower(MakeTarGz(c.entries), dir);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), kNoPower);
  }
}

// Links in the directory that no archive made (it is ours, but may not stay so
// while we write): the writes refuse them instead of following them out.
TEST_F(ExtractPowerTest, RefusesToWriteThroughLinksAlreadyThere) {
  struct Case {
    // The link's name also selects its target below. The two messages differ because a directory
    // is refused when it is to be made, and a file when it is opened.
    std::string name, link, want;
  } cases[] = {
      {"a link in place of a directory", "skills", "mkdir " + (dir / "skills").string() + ": not a directory"},
      {"a link in place of the file", "plugin.json",
       "open " + (dir / "plugin.json").string() + ": too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Both targets exist outside the power, so a write that followed the link would succeed and
    // show up as a new file there or a changed secret.
    fs::create_symlink(c.link == "skills" ? outside : outside / "secret", dir / c.link);
    auto st = extractPower(MakeTarGz(Power()), dir);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.want);
    EXPECT_EQ(Tree(outside), std::vector<std::string>{"secret"});
    EXPECT_EQ(ReadFile(outside / "secret"), "untouched");
  }
}

TEST_F(ExtractPowerTest, AFileWhereADirectoryMustGoIsAnError) {
  // Order matters: skills/a is written as a file first, and the next entry then needs a directory
  // of that name. The error must name that path, not the file below it.
  auto st = extractPower(
      MakeTarGz(Power({File("agents-1a2b/skills/a", "file"), File("agents-1a2b/skills/a/b.md", "under a file")})), dir);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "mkdir " + (dir / "skills/a").string() + ": not a directory");
}

// Bytes of the files under `root`: their sizes, and what the disk holds for them.
struct Written {
  uint64_t size = 0, allocated = 0;
};
// Adds up regular files alone, using lstat so that a link counts neither as a file nor as its
// target. st_blocks counts units of 512 bytes, whatever the file system's block size, which gives
// the real use of the disk beside the nominal size.
Written WrittenUnder(const fs::path& root) {
  Written total;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    total.size += static_cast<uint64_t>(st.st_size);
    total.allocated += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  return total;
}

TEST_F(ExtractPowerTest, UnpackingStopsAtItsLimits) {
  // With 4096 bytes allowed, Power() takes 27 and the first 3000-byte file brings the total to
  // 3027. That leaves 1069, so the second file is refused. The single 6000-byte file exceeds the
  // 4069 left after Power(). In the entries case Power() and x1 to x4 make six, and the sixth
  // passes the limit of 5 though none of the four is taken.
  const std::string k3 = archive::testing::Filler(3000);
  struct Case {
    std::string name, archive;
    PowerLimits limits;
    std::string want;
  } cases[] = {
      {"files that add up past the bytes",
       MakeTarGz(Power({File("agents-1a2b/skills/a", k3), File("agents-1a2b/skills/b", k3)})),
       PowerLimits{.bytes = 4096}, "the archive unpacks to more than 4 KiB"},
      {"one file claiming more than the bytes", MakeTarGz(Power({File("agents-1a2b/skills/a", k3 + k3)})),
       PowerLimits{.bytes = 4096}, "the archive unpacks to more than 4 KiB"},
      {"more entries, even ones not taken",
       MakeTarGz(Power({File("agents-1a2b/x1", ""), File("agents-1a2b/x2", ""), File("agents-1a2b/x3", ""),
                        File("agents-1a2b/x4", "")})),
       PowerLimits{.entries = 5}, "the archive has more than 5 entries"},
      {"a GNU sparse file of 1 GiB in a few hundred bytes",
       archive::testing::GnuSparseTarGz("agents-1a2b/skills/bomb", uint64_t{1} << 30), PowerLimits{},
       "the archive unpacks to more than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto st = extractPower(c.archive, dir, c.limits);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.want);
    Written written = WrittenUnder(dir);
    EXPECT_LE(written.size, c.limits.bytes);
    // Disk use may exceed the file sizes, as space is given out in whole blocks, so 1 MiB of slack
    // is allowed over the limit.
    EXPECT_LE(written.allocated, c.limits.bytes + (uint64_t{1} << 20));
    ExpectNothingOutside();
  }
  // At the limits exactly is within them.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // 4096 - 9 - 18 leaves 4069 bytes for this file, so the three files use up the budget to the
  // last byte, and the three entries equal the entry limit. Both comparisons in extractPower
  // refuse what is greater, not what is equal.
  std::string exact = MakeTarGz(Power({File("agents-1a2b/skills/a", std::string(4096 - 9 - 18, 'a'))}));
  auto st = extractPower(exact, dir, PowerLimits{.bytes = 4096, .entries = 3});
  EXPECT_TRUE(st) << st.error().text();
}

// What the reader says of a stream it cannot read, as extractPower must pass it on.
std::string ReaderError(std::string_view body) {
  // Goes through the archive as extractPower does and returns the first error, or an empty string
  // when the whole stream can be read. File data is read and thrown away, because damage may not
  // show until the data is decoded.
  auto reader = archive::TarGzReader::Open(body);
  if (!reader) return reader.error().text();
  for (;;) {
    auto entry = (*reader)->Next();
    if (!entry) return entry.error().text();
    if (!*entry) return "";
    // Entries other than files are passed over without reading data, as extractPower reads none
    // for them either.
    if ((*entry)->type != archive::EntryType::File) continue;
    if (auto st = (*reader)->ReadData([](std::string_view) -> Status { return {}; }); !st) return st.error().text();
  }
}

TEST_F(ExtractPowerTest, ADamagedStreamFailsWithTheReadersError) {
  // Cut off after the power's entries, which were whole: the error must still win.
  std::string gz = MakeTarGz(Power({File("agents-1a2b/skills/notes.md", archive::testing::Filler(512 * 1024))}));
  // Bytes changed in the deflate data, where the block's code tables are. (libarchive
  // does not check gzip's CRC-32, so damage that still decodes would pass, as it
  // would with any tar reader that stops at the end-of-archive marker.)
  std::string scrambled = gz;
  // Starts after the 10 bytes of a plain gzip header, so the stream still opens as gzip, and
  // inverts the next 64 bytes.
  for (size_t i = 10; i < 74; ++i) scrambled[i] = static_cast<char>(~scrambled[i]);
  struct Case {
    std::string name, body;
  } cases[] = {
      {"cut off", gz.substr(0, gz.size() * 3 / 4)},
      {"scrambled", scrambled},
      {"not gzip", "<html>Not Found</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taking the expected text from the reader ties the test to passing the error on unchanged,
    // not to the wording of the decompression library.
    std::string want = ReaderError(c.body);
    // Guards the case itself: an empty string would mean that the reader found nothing wrong with
    // the body.
    ASSERT_NE(want, "");
    auto st = extractPower(c.body, dir);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), want);
  }
}

// fetchPower against real HTTP servers on 127.0.0.1.
class FetchPowerTest : public ::testing::Test {
 protected:
  // Has the shape of the address that Kiro's set-up builds: the repository followed by
  // /archive/HEAD.tar.gz.
  static constexpr std::string_view kPath = "/norvanehq/agents/archive/HEAD.tar.gz";

  std::string Url(std::string_view path = kPath) const { return server.base_url() + std::string(path); }
  // The power's folder beside anything fetchPower left there: only the power itself may be.
  std::vector<std::string> Beside() const {
    // Lists hidden names too, so an unpacking directory such as .kiro-... would appear next to the
    // power.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(parent)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir scratch;
  // Neither folder is created here, which leaves it to fetchPower to make them on the first
  // install.
  fs::path parent = scratch.path() / "kiro" / "powers";
  fs::path target = parent / "norvane";
  standin::Server server;
  http::Client client;  // declared after the server: closes its connection first
};

TEST_F(FetchPowerTest, ReplacesThePowerWithTheDownloadedOne) {
  server.On("GET", std::string(kPath), standin::Answer{200, "application/x-gzip", MakeTarGz(Power()), {}});
  // First install: the folders above the power do not exist yet.
  auto st = fetchPower(client, Url(), target);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(Tree(target),
            (std::vector<std::string>{"plugin.json", "skills/", "skills/deploy/", "skills/deploy/SKILL.md"}));
  // The unpacking directory was itself renamed to the target, so no second name remains.
  EXPECT_EQ(Beside(), std::vector<std::string>{"norvane"});

  // An update replaces the whole folder: what the new archive lacks is gone.
  server.On("GET", std::string(kPath),
            standin::Answer{200,
                            "application/x-gzip",
                            MakeTarGz({File("agents-9f/.kiro-power/plugin.json", "v2"),
                                       File("agents-9f/.kiro-power/mcp.json", "{}"),
                                       File("agents-9f/skills/scale/SKILL.md", "# Scale\n")}),
                            {}});
  // Put into the installed power by hand, to show that the update swaps the folder instead of
  // unpacking over it. skills/deploy must be gone for the same reason.
  scratch.Write("kiro/powers/norvane/mine.txt", "left by hand");
  st = fetchPower(client, Url(), target);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(Tree(target),
            (std::vector<std::string>{"mcp.json", "plugin.json", "skills/", "skills/scale/", "skills/scale/SKILL.md"}));
  EXPECT_EQ(ReadFile(target / "plugin.json"), "v2");
  EXPECT_EQ(Beside(), std::vector<std::string>{"norvane"});

  // GitHub answers the archive's address with a redirect to its download host.
  server.On("GET", "/archive", standin::Answer{302, "", "", {{"Location", Url()}}});
  // Without the old power, the file read below can come from nowhere but the redirected download.
  fs::remove_all(target);
  st = fetchPower(client, Url("/archive"), target);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(ReadFile(target / "skills/scale/SKILL.md"), "# Scale\n");

  auto seen = server.requests();
  // One request each for the install and the update, then two for the redirect: /archive and the
  // address it points to. The fourth is therefore the one that proves the redirect was followed.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, kPath);
  EXPECT_EQ(seen[3].path, kPath);
}

TEST_F(FetchPowerTest, AFailedDownloadLeavesThePreviousPower) {
  std::string power = MakeTarGz(Power());
  // Whole and valid, but with more behind it than a power download may be.
  std::string padded = power + std::string(kMaxPowerArchive, '\0');
  // An archive that is itself too big: cut at the limit, it ends in the middle.
  std::string huge = MakeTarGz(Power({TarEntry{"agents-1a2b/skills/huge.bin", '0', "", "", kMaxPowerArchive + 1024}}));
  // Compression could bring the archive below the cap, and the case would then no longer test a
  // download that is cut off.
  ASSERT_GT(huge.size(), kMaxPowerArchive);
  server.On("GET", "/missing", standin::Answer{404, "text/plain", "Not Found", {}});
  server.On("GET", "/no-skills",
            standin::Answer{200, "application/x-gzip", MakeTarGz({File("a/.kiro-power/plugin.json", "{}")}), {}});
  server.On("GET", "/html", standin::Answer{200, "text/html", "<html>Moved</html>", {}});
  server.On("GET", "/padded", standin::Answer{200, "application/x-gzip", padded, {}});
  server.On("GET", "/huge", standin::Answer{200, "application/x-gzip", huge, {}});
  // Headers promise the whole archive; the connection closes halfway through it.
  standin::RawServer broken("HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\nContent-Length: " +
                            std::to_string(power.size()) + "\r\n\r\n" + power.substr(0, power.size() / 2));
  std::string broken_url = broken.base_url() + std::string(kPath);

  struct Case {
    // An empty want marks the broken connection, where just the start of the client's message is
    // checked, as the rest depends on how the transfer failed.
    std::string name, url, want;
  } cases[] = {
      {"not found", Url("/missing"), "GET " + Url("/missing") + ": 404 Not Found"},
      {"no skills", Url("/no-skills"), std::string(kNoPower)},
      {"not an archive", Url("/html"), "gzip: invalid header"},
      {"a whole archive padded past the limit", Url("/padded"),
       "the archive from " + Url("/padded") + " is larger than 64 MiB"},
      {"an archive past the limit", Url("/huge"), "the archive unpacks to more than 64 MiB"},
      {"a body broken off", broken_url, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous power is laid down anew for each case, so that damage done by one cannot hide
    // in the next.
    fs::remove_all(target);
    scratch.Write("kiro/powers/norvane/plugin.json", "previous");
    scratch.Write("kiro/powers/norvane/skills/old/SKILL.md", "previous skill");
    // The two oversized downloads fail at different points. The padded one holds a whole archive
    // in its first 64 MiB, so it unpacks and is then refused for the size of the download. In the
    // huge one an entry claims 64 MiB and 1024 bytes, more than the budget left after the first 27
    // bytes, so extractPower refuses it before the download's size is looked at.
    auto st = fetchPower(client, c.url, target);
    ASSERT_FALSE(st);
    if (c.want.empty()) {
      EXPECT_TRUE(st.error().text().starts_with("Get \"" + c.url + "\": ")) << st.error().text();
    } else {
      EXPECT_EQ(st.error().text(), c.want);
    }
    // The target is removed after the last check has passed, so each of these failures must leave
    // its files as they were.
    EXPECT_EQ(Tree(target), (std::vector<std::string>{"plugin.json", "skills/", "skills/old/", "skills/old/SKILL.md"}));
    EXPECT_EQ(ReadFile(target / "plugin.json"), "previous");
    // The unpacking directory is removed on the failure paths as well, when its guard goes out of
    // scope.
    EXPECT_EQ(Beside(), std::vector<std::string>{"norvane"});
  }
}

TEST_F(FetchPowerTest, ADownloadThatNeverEndsIsReadNoFurtherThanTheCap) {
  std::string power = MakeTarGz(Power());
  // No Content-Length is sent, so the client cannot learn the size beforehand and has to stop by
  // counting. The body begins with a whole valid archive, which unpacks, so the error is the one
  // about the download's size.
  standin::RawServer endless("HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\n\r\n" + power,
                             standin::RawServer::After::Endless);
  std::string url = endless.base_url() + std::string(kPath);
  auto st = fetchPower(client, url, target);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "the archive from " + url + " is larger than 64 MiB");
  // What the socket buffers held besides, not the client's 512 MiB.
  EXPECT_LT(endless.bytes_sent(), kMaxPowerArchive + (uint64_t{32} << 20));
  // Unpacking went well here, yet the power must not be put in place.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(FetchPowerTest, UnpacksLeftByKilledSetUpsAreRemoved) {
  // The id of a process that has exited and been reaped.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Until it is reaped, an exited child still holds its process id, so the wait has to come before
  // the id is used as that of a dead process.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = ".kiro-" + std::to_string(gone) + "-a1b2c3";
  // The parent of the test process stands for another set-up that is still running.
  const std::string live = ".kiro-" + std::to_string(::getppid()) + "-d4e5f6";
  const std::string old_style = ".kiro-Xy12Zq";  // no process id: judged by its age
  for (const std::string& name : {dead, live, old_style}) scratch.Write("kiro/powers/" + name + "/skills/big.bin", "x");
  // Ten minutes back, for both access and modification time. It is set after the files are
  // written, because creating skills/ inside the directory would renew its modification time.
  struct timespec old_time[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (parent / old_style).c_str(), old_time, 0), 0);

  server.On("GET", std::string(kPath), standin::Answer{200, "application/x-gzip", MakeTarGz(Power()), {}});
  auto st = fetchPower(client, Url(), target);
  ASSERT_TRUE(st) << st.error().text();
  // A set-up still running keeps its own.
  EXPECT_EQ(Beside(), (std::vector<std::string>{live, "norvane"}));
}

}  // namespace
}  // namespace nv::agents
