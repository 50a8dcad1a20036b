/*
 * Joins parser and evaluator into the public entry points: Compile turns text into a shared,
 * constant tree, and Search walks it over a document.
 */
#include "output/jmespath/jmespath.hpp"

#include "output/jmespath/interpreter.hpp"
#include "output/jmespath/parser.hpp"

namespace nv::jmespath {

Result<Expression> Compile(std::string_view expression) {
  auto root = Parse(expression);
  if (!root) return std::unexpected(root.error());
  return Expression(std::shared_ptr<const Node>(std::move(*root)));
}

Result<doc::Value> Search(const Expression& expression, const doc::Value& data) {
  auto r = Evaluate(expression.root(), data);
  if (!r) return std::unexpected(r.error());
  // The result may borrow from `data` or the tree; Take makes it a value that can leave.
  return std::move(*r).Take();
}

Result<doc::Value> Search(std::string_view expression, const doc::Value& data) {
  auto compiled = Compile(expression);
  if (!compiled) return std::unexpected(compiled.error());
  return Search(*compiled, data);
}

}  // namespace nv::jmespath
