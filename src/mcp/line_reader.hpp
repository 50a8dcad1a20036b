// Standard input as lines, taken as they arrive: a client writes one message
// and waits for its answer before writing the next, so the bridge must never
// wait for more input than the line in hand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"
#include "io/reader.hpp"

namespace nv::mcp {

/// The longest line, its line feed included.
inline constexpr size_t kMaxLineBytes = 1 << 20;

class LineReader {
 public:
  /// A file-descriptor reader is read as input arrives; any other reader
  /// (fixed test input) is read whole on the first call.
  explicit LineReader(io::Reader& in) : in_(in) {}

  /// The next line without its line feed (nor a carriage return just before
  /// it); nullopt at the end of input. A last line without a line feed counts.
  /// A line longer than kMaxLineBytes, or a failed read, is an error, after
  /// which the reader gives nothing more. The view lasts until the next call.
  Result<std::optional<std::string_view>> Next();

 private:
  /// Appends what the input has now; false at its end.
  Result<bool> Fill();
  Error TooLong() const;

  io::Reader& in_;
  std::string buf_;
  size_t start_ = 0;    // first byte of the unread part of buf_
  size_t scanned_ = 0;  // bytes of the unread part known to hold no line feed
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace nv::mcp
