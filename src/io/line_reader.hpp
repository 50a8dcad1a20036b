// Lines from a Reader, taken as they arrive. The peers that hand us lines
// (an MCP client, Docker asking a credential helper) write one and wait for
// our answer, or keep their end open: a reader that waited for more input
// than the line in hand, or for the end of input, would wait for ever.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/reader.hpp"
#include "result/error.hpp"

namespace nv::io {

class LineReader {
 public:
  /// `max_bytes` is the longest line accepted, its line feed included.
  LineReader(Reader& in, size_t max_bytes) : in_(in), max_(max_bytes) {}

  /// The next line without its line feed (nor a carriage return just before
  /// it); nullopt at the end of input. A last line without a line feed counts.
  /// The input is read a chunk at a time and only until a whole line is in hand.
  /// A line longer than the limit (known as soon as it cannot fit, whether or
  /// not its end has arrived), or a failed read, is an error, after which the
  /// reader gives nothing more. The view lasts until the next call.
  Result<std::optional<std::string_view>> Next();

  /// Whether Next failed on a line over the limit (rather than on a read).
  bool too_long() const { return too_long_; }

 private:
  /// Appends what the input has now; false at its end.
  Result<bool> Fill();
  Error TooLong() const;

  Reader& in_;
  size_t max_;
  std::string buf_;
  size_t start_ = 0;    // first byte of the unread part of buf_
  size_t scanned_ = 0;  // bytes of the unread part known to hold no line feed
  bool eof_ = false;
  bool failed_ = false;
  bool too_long_ = false;
};

/// The first line, as LineReader gives it, for a peer that sends one line only:
/// fails with "EOF" at the end of input before any byte, with "token too long"
/// when no line feed comes within `max_bytes`, and with a failed read's error.
/// What follows the line may be read (a chunk at a time) but is never waited for.
Result<std::string> ReadFirstLine(Reader& in, size_t max_bytes);

}  // namespace nv::io
