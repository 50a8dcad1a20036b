// Which parts of a document an expression can look at, so that a reader can
// leave out the rest: `[?status=='active'].name` over an answer of a hundred
// thousand records needs two members of each, and building only those makes
// reading the answer several times faster. The analysis is conservative: any
// value an expression compares, tests for truth, hands to a function or
// returns is kept whole.
#pragma once

#include <memory>

#include "doc/json.hpp"
#include "output/jmespath/jmespath.hpp"

namespace nv::jmespath {

/// The shape of the input that searching with `expression` needs, or nullptr
/// when it needs the whole document.
std::unique_ptr<doc::JsonShape> NeededShape(const Expression& expression);

}  // namespace nv::jmespath
