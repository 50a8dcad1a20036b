// Standard input as an object, so tests can hand the program a document or
// pretend to be a terminal.
#pragma once

#include <chrono>
#include <string>

#include "result/error.hpp"

namespace nv::io {

class Reader {
 public:
  virtual ~Reader() = default;
  /// Everything up to the end of input.
  virtual Result<std::string> ReadAll() = 0;
  /// What is there now, at most `size` bytes, waiting only when nothing is; 0 at
  /// the end of input. For readers that take input as it arrives (a line at a
  /// time from a peer that waits for each answer).
  virtual Result<size_t> Read(char* buf, size_t size) = 0;
  /// Whether the input is a character device (an interactive terminal, /dev/null).
  virtual Result<bool> IsCharDevice() = 0;
  /// Waits at most `timeout` for Read to have something (or the end of input) at
  /// once, so that a reader on another thread can be told to stop between waits.
  /// Readers that never block are always ready.
  virtual bool WaitReadable(std::chrono::milliseconds timeout) {
    (void)timeout;
    return true;
  }
};

/// A file descriptor (standard input in the program).
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::string> ReadAll() override;
  Result<size_t> Read(char* buf, size_t size) override;
  Result<bool> IsCharDevice() override;
  bool WaitReadable(std::chrono::milliseconds timeout) override;

 private:
  int fd_;
};

/// Fixed content; for tests.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string content = "", bool char_device = false)
      : content_(std::move(content)), char_device_(char_device) {}
  Result<std::string> ReadAll() override {
    std::string rest = content_.substr(pos_);
    pos_ = content_.size();
    return rest;
  }
  Result<size_t> Read(char* buf, size_t size) override {
    size_t n = content_.copy(buf, size, pos_);
    pos_ += n;
    return n;
  }
  Result<bool> IsCharDevice() override { return char_device_; }

 private:
  std::string content_;
  size_t pos_ = 0;
  bool char_device_;
};

}  // namespace nv::io
