#include "io/line_reader.hpp"

#include <algorithm>

namespace nv::io {

namespace {

constexpr size_t kFirstChunk = 4 * 1024;
constexpr size_t kChunk = 64 * 1024;

std::string_view WithoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Error LineReader::TooLong() const {
  return Error::New("input line too long: a line may hold at most " + std::to_string(max_) +
                    " bytes with its line feed");
}

Result<bool> LineReader::Fill() {
  // Drop what was handed out before so the buffer never grows past one line and a chunk.
  if (start_ > 0) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  // Reads start small and grow with what is pending: Docker's whole request is
  // one short line, and the process that asks is waiting for our start-up.
  const size_t old = buf_.size();
  const size_t chunk = std::min(kChunk, std::max(kFirstChunk, old));
  Result<size_t> n = 0;
  // No zero-filling of bytes the read is about to overwrite.
  buf_.resize_and_overwrite(old + chunk, [&](char* data, size_t) {
    n = in_.Read(data + old, chunk);
    return old + (n ? *n : 0);
  });
  if (!n) return Fail(n.error());
  return *n > 0;
}

Result<std::optional<std::string_view>> LineReader::Next() {
  if (failed_) return std::optional<std::string_view>();
  for (;;) {
    std::string_view pending = std::string_view(buf_).substr(start_);
    size_t nl = pending.find('\n', scanned_);
    size_t line_bytes = nl == std::string_view::npos ? pending.size() : nl + 1;
    // A line counts as too long as soon as it cannot fit, whether or not its end has arrived.
    if (line_bytes > max_ || (nl == std::string_view::npos && pending.size() >= max_)) {
      failed_ = true;
      too_long_ = true;
      return Fail(TooLong());
    }
    if (nl != std::string_view::npos) {
      start_ += nl + 1;
      scanned_ = 0;
      return std::optional(WithoutCR(pending.substr(0, nl)));
    }
    scanned_ = pending.size();
    if (eof_) {
      if (pending.empty()) return std::optional<std::string_view>();
      start_ = buf_.size();
      scanned_ = 0;
      return std::optional(WithoutCR(pending));
    }
    auto more = Fill();
    if (!more) {
      failed_ = true;
      return Fail(more.error());
    }
    if (!*more) eof_ = true;
  }
}

Result<std::string> ReadFirstLine(Reader& in, size_t max_bytes) {
  LineReader lines(in, max_bytes);
  auto line = lines.Next();
  if (!line) return Fail(lines.too_long() ? Error::New("token too long") : line.error());
  if (!*line) return Fail("EOF");
  return std::string(**line);
}

}  // namespace nv::io
