// The JSON body of a write operation: a YAML or JSON document (from -f or
// piped into standard input) with the named flags laid over it.
#pragma once

#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"
#include "io/reader.hpp"
#include "output/logger.hpp"

namespace nv::api {

/// "-": standard input; a path: that file; empty: standard input unless it is a
/// terminal (a character device), in which case there is no document.
Result<std::string> readBodySource(std::string_view file_name, io::Reader& stdin_reader);

/// Parses the document (YAML, so JSON too), lays the flags over it and encodes
/// compact JSON; empty when there is nothing to send. Full-replace operations
/// refuse to run without a document.
Result<std::string> assembleBody(std::string_view content_type, std::string_view document, const doc::Map& flags,
                                 bool full_replace, const output::Logger& log);

Result<std::string> GetBody(std::string_view content_type, std::string_view file_name, const doc::Map& flags,
                            bool full_replace, io::Reader& stdin_reader, const output::Logger& log);

/// Merges `source` into `destination`: maps meeting maps merge, anything else replaces.
void DeepAssign(doc::Map& destination, const doc::Map& source);

}  // namespace nv::api
