// The Kiro power's archive as a download brings it (the input: gzip'd tar
// bytes), unpacked into a fresh directory beside a file that must stay as it is.
// Properties: nothing is made outside the power's directory, nothing in it is
// a link, what is written stays within the byte budget (on disk too: a sparse
// entry must not allocate its holes), and an unpack that succeeds left the
// manifest as a plain file and a skills directory.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "agents/kiro_power.hpp"
#include "fuzz_check.hpp"
#include "fuzz_files.hpp"

namespace {

namespace fs = std::filesystem;

// Small, so that inputs that reach the limits are quick to find and to run.
constexpr nv::agents::PowerLimits kLimits{.bytes = uint64_t{1} << 20, .entries = 2000};

void CheckUnpack(std::string_view gzip_tar) {
  const fs::path run = nv::fuzz::ScratchDir() / "power";
  std::error_code ec;
  fs::remove_all(run, ec);
  const fs::path dir = run / "work" / "power";
  fs::create_directories(dir);
  nv::fuzz::WriteWhole(run / "outside" / "secret", "untouched");

  auto st = nv::agents::extractPower(gzip_tar, dir, kLimits);

  uint64_t size = 0;
  uint64_t allocated = 0;
  for (auto it = fs::recursive_directory_iterator(run); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string rel = fs::relative(p, run).string();
    bool ours = rel == "work" || rel == "work/power" || rel.starts_with("work/power/") || rel == "outside" ||
                rel == "outside/secret";
    FUZZ_CHECK(ours, "written outside the power: " + rel);
    struct stat info {};
    FUZZ_CHECK(::lstat(p.c_str(), &info) == 0, "cannot look at " + rel);
    FUZZ_CHECK(!S_ISLNK(info.st_mode), "a link was made: " + rel);
    if (S_ISREG(info.st_mode) && rel.starts_with("work/power/")) {
      size += static_cast<uint64_t>(info.st_size);
      allocated += static_cast<uint64_t>(info.st_blocks) * 512;
    }
  }
  FUZZ_CHECK(nv::fuzz::ReadWhole(run / "outside" / "secret") == "untouched", "the file beside the power changed");
  FUZZ_CHECK(size <= kLimits.bytes, "unpacked " + std::to_string(size) + " bytes");
  // Each file may take a few blocks more than its size.
  FUZZ_CHECK(allocated <= kLimits.bytes + (uint64_t{4} << 20), "allocated " + std::to_string(allocated) + " bytes");
  if (st) {
    struct stat manifest {};
    FUZZ_CHECK(::lstat((dir / "plugin.json").c_str(), &manifest) == 0 && S_ISREG(manifest.st_mode),
               "a success without a plain plugin.json");
    FUZZ_CHECK(fs::is_directory(dir / "skills"), "a success without skills/");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckUnpack(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
