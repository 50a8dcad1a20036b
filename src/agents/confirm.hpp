// A yes-or-no question to the person at the terminal; yes unless they say otherwise.
#pragma once

#include <string>

#include "io/reader.hpp"
#include "io/writer.hpp"

namespace nv::agents {

/// Asks `question` followed by " [Y/n] " on `err` and reads one line: empty, "y"
/// or "yes" (any case) mean yes. Input that ends before an answer means no.
bool confirm(io::Reader& in, io::Writer& err, const std::string& question);

}  // namespace nv::agents
