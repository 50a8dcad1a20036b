// kubectl's lock-file convention (client-go's): while a program rewrites a
// kubeconfig, "<file>.lock" exists. It is created with O_EXCL, so one program
// holds it at a time, and removed when that program is done. Taking the same
// lock keeps concurrent writers (our own runs, kubectl's `config` commands)
// from each merging into a copy the other is about to replace. Our own lock
// files carry a mark and stay flock(2)ed while held, so the lock of a writer
// that was killed is recognised and removed; other programs' locks are only
// ever waited for.
#pragma once

#include <chrono>
#include <filesystem>

#include "result/error.hpp"

namespace nv::sys {

class LockFile {
 public:
  /// Creates "<path>.lock", waiting up to `wait` while another program holds it. When
  /// it is still held then: "<path>.lock exists: another program is changing <path>
  /// (remove the lock file if none is)". Other failures: "open <path>.lock: <reason>".
  static Result<LockFile> Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();  // removes the lock file

 private:
  LockFile(std::filesystem::path lock, int fd) : lock_(std::move(lock)), fd_(fd) {}
  std::filesystem::path lock_;  // empty once moved from
  int fd_;                      // holds the flock; -1 once moved from
};

}  // namespace nv::sys
