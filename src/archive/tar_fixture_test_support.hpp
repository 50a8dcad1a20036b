// gzip'd tar archives for tests, made by Python's tarfile so that each one holds
// exactly the entries a case needs, hostile ones included (names with "..",
// links, a pax global header as GitHub writes).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

/// gzip around `data` in stored (uncompressed) deflate blocks, with its CRC-32:
/// for tar bytes made by hand, which Python's tarfile cannot write.
inline std::string GzipStored(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  auto le32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(data.size() - at, 65535);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);  // BFINAL, stored
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  le32(out, crc);
  le32(out, static_cast<uint32_t>(data.size()));
  return out;
}

/// A gzip'd tar of one old-style GNU sparse file ('S'): 512 bytes of data
/// stored at the end of a file of `real_size` bytes, the rest a hole. A few
/// hundred bytes that a reader filling holes unpacks to `real_size`.
inline std::string GnuSparseTarGz(const std::string& name, uint64_t real_size) {
  std::string header(512, '\0');
  auto put = [&](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
  auto octal = [](uint64_t v, int width) {
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + (v & 7)));
      v >>= 3;
    } while (v != 0);
    return std::string(static_cast<size_t>(width) - 1 - digits.size(), '0') + digits;
  };
  put(0, name);
  put(100, octal(0644, 8));
  put(108, octal(0, 8));
  put(116, octal(0, 8));
  put(124, octal(512, 12));  // the data stored
  put(136, octal(0, 12));
  header[156] = 'S';
  put(257, std::string("ustar  ", 8));   // the GNU magic and version
  put(386, octal(real_size - 512, 12));  // the one piece of data: where, and how long
  put(398, octal(512, 12));
  put(483, octal(real_size, 12));
  put(148, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  put(148, octal(sum, 7) + std::string(1, '\0'));
  std::string tar = header + std::string(512, 'x') + std::string(1024, '\0');
  return GzipStored(tar);
}

}  // namespace nv::archive::testing
