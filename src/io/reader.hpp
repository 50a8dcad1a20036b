// Standard input as an object, so tests can hand the program a document or
// pretend to be a terminal.
#pragma once

#include <string>

#include "errors/error.hpp"

namespace nv::io {

class Reader {
 public:
  virtual ~Reader() = default;
  /// Everything up to the end of input.
  virtual Result<std::string> ReadAll() = 0;
  /// Whether the input is a character device (an interactive terminal, /dev/null).
  virtual Result<bool> IsCharDevice() = 0;
};

/// A file descriptor (standard input in the program).
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::string> ReadAll() override;
  Result<bool> IsCharDevice() override;
  /// For readers that must take input as it arrives rather than all at once.
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// Fixed content; for tests.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string content = "", bool char_device = false)
      : content_(std::move(content)), char_device_(char_device) {}
  Result<std::string> ReadAll() override { return std::move(content_); }
  Result<bool> IsCharDevice() override { return char_device_; }

 private:
  std::string content_;
  bool char_device_;
};

}  // namespace nv::io
