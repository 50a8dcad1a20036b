// Evaluates a syntax tree. Internal to the evaluator. Recursion follows the
// tree (whose depth the parser bounds), never the data.
#pragma once

#include "doc/value.hpp"
#include "result/error.hpp"
#include "output/jmespath/ast.hpp"
#include "output/jmespath/ref.hpp"

namespace nv::jmespath {

/// The value of `n` with `current` as the current node (@). The result may
/// borrow from `current`, so the caller keeps `current` alive while using it.
Result<Ref> Evaluate(const Node& n, const doc::Value& current);

/// The same over a value the caller gives up; the result never borrows from it.
Result<Ref> EvaluateOwned(const Node& n, doc::Value&& current);

/// false, null, "", [] and {} are false; everything else (0 too) is true.
bool IsTruthy(const doc::Value& v) noexcept;

/// Orders two numbers of any kind (Int, Double, Number text): <0, 0 or >0.
int CompareNumbers(const doc::Value& a, const doc::Value& b) noexcept;

/// `d` as an Int when it is integral and fits, else as a Double, so that
/// sum([1, 2]) prints 3 rather than 3.0 in every writer.
doc::Value MakeNumber(double d) noexcept;

}  // namespace nv::jmespath
