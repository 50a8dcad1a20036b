// Output streams as small objects, so the frame can hand tests string
// buffers and the program its real (buffered) standard output and error.
#pragma once

#include <string>
#include <string_view>

namespace nv::io {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view chunk) = 0;
  virtual void Flush() {}
};

/// Collects everything written; for tests and for text assembled before printing.
class StringWriter final : public Writer {
 public:
  void Write(std::string_view chunk) override { text_.append(chunk); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

/// Writes to a file descriptor through a buffer; flushed when full, on Flush and on destruction.
/// Write errors (a closed pipe, a full disk) are not reported: there is nobody left to tell.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd, size_t buffer_size = 64 * 1024) : fd_(fd), cap_(buffer_size) {}
  ~FdWriter() override { Flush(); }
  void Write(std::string_view chunk) override;
  void Flush() override;
  int fd() const { return fd_; }

 private:
  int fd_;
  size_t cap_;
  std::string buf_;
};

}  // namespace nv::io
