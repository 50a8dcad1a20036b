// Docker hands a credential helper one line on standard input. Reading it must
// not wait for the end of input, nor take in an endless stream whole.
#pragma once

#include <cstddef>
#include <string>

#include "result/error.hpp"
#include "io/reader.hpp"

namespace nv::docker {

/// The longest line Docker's own helpers accept, line feed included.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

/// The first line without its "\n" or "\r\n"; the last line of the input may lack
/// the line feed. Fails at end of input before any byte, on a read error, and
/// when no line feed comes within `max` bytes. A file descriptor is read only up
/// to the first line feed, so a writer that keeps its end open is not waited for.
Result<std::string> ReadFirstLine(io::Reader& in, size_t max = kMaxLineBytes);

}  // namespace nv::docker
