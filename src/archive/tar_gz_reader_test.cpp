/*
 * Runs the reader on gzip'd tars built by the fixture helpers and on bytes that are damaged or no
 * gzip at all. ReadAll goes through the whole sequence of Open, Next and ReadData and gathers the
 * result, while the cases on skipped data and failing sinks call the reader themselves to control
 * the order of calls. Those two keep the archive in a local string, because the reader works on a
 * view of its bytes. The last case checks the error texts of the library loader.
 */
#include "archive/tar_gz_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "archive/libarchive_loader.hpp"
#include "archive/tar_fixture_test_support.hpp"

namespace nv::archive {
namespace {

using testing::Dir;
using testing::File;
using testing::Filler;
using testing::Hardlink;
using testing::MakeTarGz;
using testing::Symlink;
using testing::TarEntry;

struct Read {
  std::vector<Entry> entries;
  std::vector<std::string> data;  // per entry, "" where not read
};

// Every entry and (for files whose name says so) its data, or the first error.
Result<Read> ReadAll(std::string_view gzip_tar, bool read_data = true) {
  auto reader = TarGzReader::Open(gzip_tar);
  if (!reader) return std::unexpected(reader.error());
  Read out;
  for (;;) {
    auto entry = (*reader)->Next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return out;
    std::string data;
    // The entry's type decides whether its data is read. With `read_data` false no data is asked
    // for, and Next has to get past it by itself.
    if (read_data && (*entry)->type == EntryType::File) {
      auto st = (*reader)->ReadData([&](std::string_view block) -> Status {
        data.append(block);
        return {};
      });
      if (!st) return std::unexpected(st.error());
    }
    // Both vectors grow together, so data[i] belongs to entries[i]; an entry whose data was not
    // read adds an empty string.
    out.entries.push_back(**entry);
    out.data.push_back(std::move(data));
  }
}

TEST(TarGzReader, GivesEachEntryWithItsTypeSizeAndData) {
  // 307200 bytes against a block of 65536 means at least five calls of the sink, so the pieces
  // must be joined in order.
  std::string big = Filler(300 * 1024);  // several of the reader's blocks
  auto read = ReadAll(MakeTarGz({
      Dir("top/"),
      File("top/a.txt", "alpha\n"),
      File("top/big.bin", big),
      Symlink("top/link", "/etc/passwd"),
      Hardlink("top/hard", "top/a.txt"),
      TarEntry{"top/fifo", '6', "", "", 0},
      File("top/../../escape", "as stored"),
  }));
  ASSERT_TRUE(read) << read.error().text();
  // Sizes count bytes: "alpha\n" is 6 and "as stored" is 9. Next reports zero for whatever is not
  // a plain file.
  struct Want {
    std::string name;
    EntryType type;
    int64_t size;
  } want[] = {
      {"top/", EntryType::Directory, 0},
      {"top/a.txt", EntryType::File, 6},
      {"top/big.bin", EntryType::File, static_cast<int64_t>(big.size())},
      {"top/link", EntryType::Symlink, 0},
      {"top/hard", EntryType::Hardlink, 0},
      {"top/fifo", EntryType::Other, 0},
      {"top/../../escape", EntryType::File, 9},
  };
  // The pax global header the fixture writes must not appear as an entry of its own. The assertion
  // also keeps the loop below within both lists.
  ASSERT_EQ(read->entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(read->entries[i].name, want[i].name) << i;
    EXPECT_EQ(read->entries[i].type, want[i].type) << want[i].name;
    EXPECT_EQ(read->entries[i].size, want[i].size) << want[i].name;
  }
  EXPECT_EQ(read->data[1], "alpha\n");
  EXPECT_EQ(read->data[2], big);
  EXPECT_EQ(read->data[6], "as stored");
}

TEST(TarGzReader, SkipsTheDataOfEntriesNotRead) {
  std::string archive = MakeTarGz({File("top/one", Filler(100000)), File("top/two", "second")});
  auto reader = TarGzReader::Open(archive);
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_TRUE((*reader)->Next());
  // The first entry's 100000 bytes were not read; Next has to step over them to find the second
  // header.
  auto second = (*reader)->Next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->name, "top/two");
  std::string data;
  ASSERT_TRUE((*reader)->ReadData([&](std::string_view block) -> Status {
    data.append(block);
    return {};
  }));
  EXPECT_EQ(data, "second");
}

TEST(TarGzReader, AFailingSinkStopsTheCopyWithItsError) {
  // 200000 bytes need at least four blocks of 65536, so a count of one shows that the copy stopped
  // at the first error.
  std::string archive = MakeTarGz({File("top/one", Filler(200000))});
  auto reader = TarGzReader::Open(archive);
  ASSERT_TRUE(reader) << reader.error().text();
  ASSERT_TRUE((*reader)->Next());
  int calls = 0;
  auto st = (*reader)->ReadData([&](std::string_view) -> Status {
    ++calls;
    return Fail("disk full");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "disk full");
  EXPECT_EQ(calls, 1);
}

TEST(TarGzReader, RefusesWhatIsNotGzip) {
  std::string gz = MakeTarGz({File("top/a", "a")});
  // The same archive uncompressed: tar is not enough, it must come gzip'd.
  nv::testing::TempDir scratch;
  scratch.Write("a.tar.gz", gz);
  auto plain = nv::testing::RunShellLine("gzip -dc " + (scratch.path() / "a.tar.gz").string(), scratch.path());
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_GT(plain.out.size(), 512u);
  // The empty body matters too: it has no first two bytes to compare, and must give the same
  // message.
  for (const std::string& body : {plain.out, std::string("<html>Not Found</html>"), std::string()}) {
    auto read = ReadAll(body);
    ASSERT_FALSE(read) << body.size();
    EXPECT_EQ(read.error().text(), "gzip: invalid header") << body.size();
  }
}

TEST(TarGzReader, ADamagedStreamIsAnError) {
  std::string gz = MakeTarGz({File("top/a", Filler(200000)), File("top/b", Filler(200000))});
  std::string cut = gz.substr(0, gz.size() / 2);
  std::string scrambled = gz;
  // XOR with a non-zero value changes each of the 64 bytes while the length stays the same.
  for (size_t i = gz.size() / 3; i < gz.size() / 3 + 64; ++i) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
  std::string bad_header = gz;
  // Byte 3 holds the gzip flags. The two signature bytes stay intact, so Open's own first check
  // lets this through and the refusal has to come from a later step.
  bad_header[3] = static_cast<char>(0xe0);  // reserved flag bits: no gzip stream sets them
  for (const auto& [label, body] : {std::pair{"cut", cut}, std::pair{"scrambled", scrambled}}) {
    auto read = ReadAll(body);
    EXPECT_FALSE(read) << label;
    // Skipping the data must not skip the damage either.
    auto skimmed = ReadAll(body, /*read_data=*/false);
    EXPECT_FALSE(skimmed) << label;
  }
  EXPECT_FALSE(ReadAll(bad_header));
}

TEST(Libarchive, AMissingLibraryNamesThePackage) {
  // Called directly because Libarchive() keeps its first result for the whole process, and a
  // failure there would stay.
  auto api = OpenLibarchiveLibrary({"libarchive-absent.so.9"});
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().text(),
            "loading libarchive: libarchive-absent.so.9: cannot open shared object file: No such file or directory "
            "(the package libarchive13 provides it)");
  // This library loads but lacks the archive functions, which exercises the symbol lookup instead
  // of the opening.
  auto wrong = OpenLibarchiveLibrary({"libz.so.1"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(),
            "loading libarchive: libz.so.1: missing symbol archive_read_new (the package libarchive13 provides it)");
  auto real = Libarchive();
  ASSERT_TRUE(real) << real.error().text();
}

}  // namespace
}  // namespace nv::archive
