// Files that are not what a reader of settings expects: a FIFO nobody writes,
// a link to an endless device, a directory, a file past the read cap. And a
// guard that turns a read hanging on such a file into a failure.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>

#include "sys/fd.hpp"
#include "sys/file_io.hpp"

namespace nv::testing {

enum class OddFile : uint8_t { Fifo, LinkToDevZero, Directory, Oversize };

inline constexpr OddFile kOddFiles[] = {OddFile::Fifo, OddFile::LinkToDevZero, OddFile::Directory, OddFile::Oversize};

/// The reason a read of that kind of file gives.
inline std::string OddReason(OddFile kind) {
  switch (kind) {
    case OddFile::Fifo:
    case OddFile::LinkToDevZero: return "not a regular file";
    case OddFile::Directory: return "is a directory";
    case OddFile::Oversize: return "larger than 64 MiB";
  }
  return "";
}

/// Puts that kind of file at `p` (parents made).
inline void PlantOddFile(OddFile kind, const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  switch (kind) {
    case OddFile::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    case OddFile::LinkToDevZero: std::filesystem::create_symlink("/dev/zero", p); break;
    case OddFile::Directory: std::filesystem::create_directories(p); break;
    case OddFile::Oversize: {
      // Sparse: it costs nothing on disk, but is one byte past the cap.
      sys::Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(sys::kMaxReadFile + 1)), 0);
      break;
    }
  }
}

/// Runs `read`; should it wait on the FIFO at `p`, a writer comes (a
/// non-blocking open for writing) so that it returns, and the test fails.
template <class F>
auto WithoutHanging(const std::filesystem::path& p, F read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
    ADD_FAILURE() << "reading " << p << " hangs";
    sys::Fd writer(::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }
  return done.get();
}

}  // namespace nv::testing
