// gzip'd tar archives for tests, made by Python's tarfile so that each one holds
// exactly the entries a case needs, hostile ones included (names with "..",
// links, a pax global header as GitHub writes).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace nv::archive::testing {

struct TarEntry {
  std::string name;
  /// tarfile's type flag: '0' file, '5' directory, '2' symbolic link, '1' hard link, '6' fifo.
  char type = '0';
  std::string content;  // a file's data
  std::string link;     // a link's target
  /// When non-zero, the file's data is this many incompressible (seeded random) bytes instead.
  size_t random_bytes = 0;
};

inline TarEntry File(std::string name, std::string content) {
  return {std::move(name), '0', std::move(content), "", 0};
}
inline TarEntry Dir(std::string name) { return {std::move(name), '5', "", "", 0}; }
inline TarEntry Symlink(std::string name, std::string target) {
  return {std::move(name), '2', "", std::move(target), 0};
}
inline TarEntry Hardlink(std::string name, std::string target) {
  return {std::move(name), '1', "", std::move(target), 0};
}

/// `n` bytes of text that compresses, but not to nothing: the data of a file
/// that spans many of the reader's blocks and many deflate codes.
inline std::string Filler(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

inline std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "x";  // never an empty field
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

/// The entries, in order, as a gzip'd tar with a pax global header (as GitHub's
/// archives carry the commit). Fails the test when Python cannot make it.
inline std::string MakeTarGz(const std::vector<TarEntry>& entries) {
  nv::testing::TempDir scratch;
  std::string spec;
  for (const TarEntry& e : entries)
    spec += std::string(1, e.type) + " " + Hex(e.name) + " " + Hex(e.link) + " " + Hex(e.content) + " " +
            std::to_string(e.random_bytes) + "\n";
  scratch.Write("spec", spec);
  scratch.Write("make.py", R"PY(import io, random, sys, tarfile
rng = random.Random(7)
out = tarfile.open(sys.argv[2], "w:gz", format=tarfile.PAX_FORMAT, compresslevel=1,
                   pax_headers={"comment": "0123456789abcdef0123456789abcdef01234567"})
for line in open(sys.argv[1]):
    kind, name, link, content, random_bytes = line.split()
    name, link, content = (bytes.fromhex(f[1:]) for f in (name, link, content))
    info = tarfile.TarInfo(name.decode("utf-8", "surrogateescape"))
    info.type = kind.encode()
    info.linkname = link.decode("utf-8", "surrogateescape")
    info.mode = 0o755 if kind == "5" else 0o644
    data = rng.randbytes(int(random_bytes)) if int(random_bytes) else content
    if kind == "0":
        info.size = len(data)
        out.addfile(info, io.BytesIO(data))
    else:
        out.addfile(info)
out.close()
)PY");
  auto made =
      nv::testing::RunShellLine("python3 " + (scratch.path() / "make.py").string() + " " +
                                    (scratch.path() / "spec").string() + " " + (scratch.path() / "out.tar.gz").string(),
                                scratch.path());
  EXPECT_EQ(made.code, 0) << made.err;
  return nv::testing::ReadFile(scratch.path() / "out.tar.gz");
}

}  // namespace nv::archive::testing
