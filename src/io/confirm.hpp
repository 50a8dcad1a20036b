// A yes-or-no question to the person at the terminal.
#pragma once

#include <string_view>

#include "io/reader.hpp"
#include "io/writer.hpp"

namespace nv::io {

/// Asks `question` followed by " [Y/n] " (" [y/N] " when `default_yes` is
/// false) on `err` and reads one line from `in`: "y" or "yes" mean yes, "n" or
/// "no" mean no, an empty answer means the default, anything else no. Input
/// that ends before an answer means no.
bool Confirm(Reader& in, Writer& err, std::string_view question, bool default_yes);

}  // namespace nv::io
