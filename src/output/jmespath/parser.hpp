// Builds the syntax tree of an expression. Internal to the evaluator.
#pragma once

#include <memory>
#include <string_view>

#include "result/error.hpp"
#include "output/jmespath/ast.hpp"

namespace nv::jmespath {

/// The tree of `expression`, or a syntax, unknown-function or arity error with
/// the byte position where it was found.
Result<std::unique_ptr<Node>> Parse(std::string_view expression);

}  // namespace nv::jmespath
