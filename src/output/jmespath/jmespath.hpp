// JMESPath (https://jmespath.org/specification.html) over the document value:
// the `--query` projection of every printed result. Compile once, search many
// times; both steps report failures as values, never by throwing.
#pragma once

#include <memory>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::jmespath {

struct Node;

/// A compiled expression: the syntax tree, with every function call already
/// checked for a known name and a fitting number of arguments. Cheap to copy.
class Expression {
 public:
  const Node& root() const { return *root_; }

 private:
  friend Result<Expression> Compile(std::string_view expression);
  explicit Expression(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  std::shared_ptr<const Node> root_;
};

/// Parses `expression`. Failures read "syntax error at position N: ...",
/// "unknown function foo() at position N" or "invalid arity at position N: ...";
/// positions are byte offsets into the expression. Expressions nested deeper
/// than a fixed limit are refused rather than risking the stack.
Result<Expression> Compile(std::string_view expression);

/// Evaluates a compiled expression against `data`. Failures ("invalid type: ...",
/// "invalid value: ...") come from function arguments of the wrong type and
/// similar faults; a path that matches nothing simply yields null.
Result<doc::Value> Search(const Expression& expression, const doc::Value& data);

/// Compile and Search in one step.
Result<doc::Value> Search(std::string_view expression, const doc::Value& data);

}  // namespace nv::jmespath
