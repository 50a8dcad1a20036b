/*
 * Walks a syntax tree over a document value and returns a Ref that either borrows from its input
 * or owns a computed value. Evaluate dispatches on the node kind, and the helpers call back into
 * it for child nodes. Once an intermediate result is owned, chains, pipes and projections over
 * lists and maps hand it to EvaluateOwned, which moves parts out so that nothing points into a
 * value about to die. Missing members, bases of the wrong kind and indexes out of range give null,
 * while an error ends the walk at once.
 */
#include "output/jmespath/interpreter.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "output/jmespath/functions.hpp"

namespace nv::jmespath {
namespace {

using doc::Kind;
using doc::List;
using doc::Value;

// Applies the steps in a loop, so a long path costs no stack. An owned `cur` has to be given up to
// EvaluateOwned: the assignment at the end of each round destroys it, and a borrowed result would
// then dangle.
Result<Ref> EvalChain(const Node& n, Ref cur, size_t first_step) {
  for (size_t i = first_step; i < n.children.size(); ++i) {
    const Node& step = *n.children[i];
    Result<Ref> next = cur.owned() ? EvaluateOwned(step, std::move(cur).Take())
                                   : Evaluate(step, cur.get());
    if (!next) return next;
    cur = std::move(*next);
  }
  return cur;
}

// The position `index` (negative counts from the end) selects in a list of
// `size` elements, or -1.
int64_t ResolveIndex(size_t size, int64_t index) {
  int64_t n = static_cast<int64_t>(size);
  // With three elements, -1 becomes 2, while -4 becomes -1 and is refused below.
  if (index < 0) index += n;
  return index >= 0 && index < n ? index : -1;
}

// Brings a slice bound into the range the loop can use: 0 to size going forwards, -1 to size - 1
// going backwards, where -1 means just before the first element. With size 5, -2 becomes 3, -9
// becomes 0 or -1, and 9 becomes 5 or 4, depending on direction.
int64_t CapSliceBound(int64_t size, int64_t v, int64_t step) {
  if (v < 0) {
    v += size;
    if (v < 0) v = step < 0 ? -1 : 0;
  } else if (v >= size) {
    v = step < 0 ? size - 1 : size;
  }
  return v;
}

Ref SliceOf(const Node& n, const Value& v) {
  if (!v.is_list()) return Ref();
  const List& l = v.as_list();
  int64_t size = static_cast<int64_t>(l.size());
  int64_t step = n.step;
  int64_t start = n.has_start ? CapSliceBound(size, n.start, step) : (step < 0 ? size - 1 : 0);
  // The default stop for a backward slice is set directly, because -1 sent through CapSliceBound
  // would mean the last element.
  int64_t stop = n.has_stop ? CapSliceBound(size, n.stop, step) : (step < 0 ? -1 : size);
  List out;
  // 128-bit counter: a step near the 64-bit limit must not wrap around.
  for (__int128 i = start; step > 0 ? i < stop : i > stop; i += step)
    out.push_back(l[static_cast<size_t>(i)]);
  return Ref::Own(Value(std::move(out)));
}

// Projections apply their right side to each element and drop the nulls.
// An owned base (say, the list sort_by() made) hands its elements over
// instead of having them copied.
Result<Ref> EvalProjection(const Node& n, const Value& v) {
  auto base = Evaluate(*n.children[0], v);
  if (!base) return base;
  bool values = n.kind == NodeKind::ValueProjection;
  // A base of the wrong kind gives null, whereas an empty list or map gives an empty list.
  if (values ? !base->get().is_map() : !base->get().is_list()) return Ref();
  const Node& right = *n.children[1];
  List out;
  // Takes the whole Result so that the four loops below share one handling of errors and nulls.
  auto add = [&out](Result<Ref> r) -> Status {
    if (!r) return std::unexpected(r.error());
    if (!r->get().is_null()) out.push_back(std::move(*r).Take());
    return {};
  };
  Status s;
  if (base->owned()) {
    // This local keeps the container alive while its elements are moved out one at a time. The
    // results are not tied to it, because EvaluateOwned never borrows from what it is given.
    Value owned = std::move(*base).Take();
    if (values) {
      for (auto& m : owned.as_map())
        if (s = add(EvaluateOwned(right, std::move(m.value))); !s) break;
    } else {
      for (auto& e : owned.as_list())
        if (s = add(EvaluateOwned(right, std::move(e))); !s) break;
    }
  } else if (values) {
    for (const auto& m : base->get().as_map())
      if (s = add(Evaluate(right, m.value)); !s) break;
  } else {
    for (const auto& e : base->get().as_list())
      if (s = add(Evaluate(right, e)); !s) break;
  }
  if (!s) return std::unexpected(s.error());
  return Ref::Own(Value(std::move(out)));
}

// The children are the base, the right side and the condition, in that order. The condition is
// judged on the element itself, before the right side is applied, and an error in either fails the
// whole filter.
Result<Ref> EvalFilter(const Node& n, const Value& v) {
  auto base = Evaluate(*n.children[0], v);
  if (!base) return base;
  if (!base->get().is_list()) return Ref();
  const Node& right = *n.children[1];
  const Node& condition = *n.children[2];
  List out;
  for (const Value& element : base->get().as_list()) {
    auto keep = Evaluate(condition, element);
    if (!keep) return keep;
    if (!IsTruthy(keep->get())) continue;
    auto r = Evaluate(right, element);
    if (!r) return r;
    if (!r->get().is_null()) out.push_back(std::move(*r).Take());
  }
  return Ref::Own(Value(std::move(out)));
}

// With a mutable list the elements are moved; with a const one std::move
// yields const&& and the elements are copied.
template <class Elements>
void AppendFlattened(Elements& elements, List& out) {
  for (auto& element : elements) {
    // Flattens one level only: `[[1, [2]], 3]` becomes `[1, [2], 3]`.
    if (!element.is_list()) {
      out.push_back(std::move(element));
      continue;
    }
    for (auto& inner : element.as_list()) out.push_back(std::move(inner));
  }
}

Result<Ref> EvalFlatten(const Node& n, const Value& v) {
  auto base = Evaluate(*n.children[0], v);
  if (!base) return base;
  if (!base->get().is_list()) return Ref();
  List out;
  out.reserve(base->get().size());
  if (base->owned()) {
    // Held in a mutable local so that the elements are moved out rather than copied.
    Value source = std::move(*base).Take();
    AppendFlattened(source.as_list(), out);
  } else {
    AppendFlattened(base->get().as_list(), out);
  }
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> EvalCompare(const Node& n, const Value& v) {
  auto left = Evaluate(*n.children[0], v);
  if (!left) return left;
  auto right = Evaluate(*n.children[1], v);
  if (!right) return right;
  const Value& a = left->get();
  const Value& b = right->get();
  // Equality applies to values of every kind, so it is settled before the operands are required to
  // be numbers.
  switch (n.op) {
    case CompareOp::Eq: return Ref::Own(Value(a == b));
    case CompareOp::Ne: return Ref::Own(Value(!(a == b)));
    default: break;
  }
  // Ordering is defined for numbers only; anything else compares as null.
  if (!a.is_number() || !b.is_number()) return Ref();
  int c = CompareNumbers(a, b);
  switch (n.op) {
    case CompareOp::Lt: return Ref::Own(Value(c < 0));
    case CompareOp::Le: return Ref::Own(Value(c <= 0));
    case CompareOp::Gt: return Ref::Own(Value(c > 0));
    default: return Ref::Own(Value(c >= 0));
  }
}

Result<Ref> EvalMultiList(const Node& n, const Value& v) {
  // A null current node gives null, not a list of nulls. Otherwise null entries are kept, unlike
  // in projections, so positions match the expressions.
  if (v.is_null()) return Ref();
  List out;
  out.reserve(n.children.size());
  for (const auto& child : n.children) {
    auto r = Evaluate(*child, v);
    if (!r) return r;
    out.push_back(std::move(*r).Take());
  }
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> EvalMultiHash(const Node& n, const Value& v) {
  if (v.is_null()) return Ref();
  doc::Map out;
  out.reserve(n.children.size());
  // keys[i] names the result of children[i], and a null result still gets its member.
  for (size_t i = 0; i < n.children.size(); ++i) {
    auto r = Evaluate(*n.children[i], v);
    if (!r) return r;
    out.set(n.keys[i], std::move(*r).Take());
  }
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> EvalCall(const Node& n, const Value& v) {
  std::vector<Ref> args;
  args.reserve(n.children.size());
  for (const auto& child : n.children) {
    // An `&expression` is not evaluated here: the function receives the node beneath it and
    // applies it to elements itself. In any other place such a node reaches Evaluate and is an
    // error.
    if (child->kind == NodeKind::ExprRef) {
      args.push_back(Ref::ExpressionRef(*child->children[0]));
      continue;
    }
    auto r = Evaluate(*child, v);
    if (!r) return r;
    args.push_back(std::move(*r));
  }
  // Owned arguments die with `args` when this returns, so a function may not return a borrow into
  // one of them.
  return CallFunction(*n.function, args);
}

}  // namespace

Result<Ref> Evaluate(const Node& n, const Value& v) {
  switch (n.kind) {
    case NodeKind::Current: return Ref::Borrow(v);
    case NodeKind::Field: {
      const Value* member = v.find(n.name);
      return member != nullptr ? Ref::Borrow(*member) : Ref();
    }
    case NodeKind::Chain: {
      auto first = Evaluate(*n.children[0], v);
      // The first child sees the current node; each later step sees the result of the one before.
      if (!first) return first;
      return EvalChain(n, std::move(*first), 1);
    }
    case NodeKind::Index: {
      int64_t i = v.is_list() ? ResolveIndex(v.size(), n.index) : -1;
      return i < 0 ? Ref() : Ref::Borrow(v.as_list()[static_cast<size_t>(i)]);
    }
    case NodeKind::Slice: return SliceOf(n, v);
    // The result points into the syntax tree, so the tree has to outlive it too.
    case NodeKind::Literal: return Ref::Borrow(n.literal);
    case NodeKind::ListProjection:
    case NodeKind::ValueProjection: return EvalProjection(n, v);
    case NodeKind::FilterProjection: return EvalFilter(n, v);
    case NodeKind::Flatten: return EvalFlatten(n, v);
    case NodeKind::Compare: return EvalCompare(n, v);
    case NodeKind::Or:
    case NodeKind::And: {
      auto left = Evaluate(*n.children[0], v);
      if (!left) return left;
      // A truthy left side decides an Or and a falsy one decides an And. The left value itself is
      // returned, not a boolean, and the right side is not evaluated, so an error there stays
      // unseen.
      bool decided = IsTruthy(left->get()) == (n.kind == NodeKind::Or);
      return decided ? std::move(left) : Evaluate(*n.children[1], v);
    }
    case NodeKind::Not: {
      auto operand = Evaluate(*n.children[0], v);
      if (!operand) return operand;
      return Ref::Own(Value(!IsTruthy(operand->get())));
    }
    case NodeKind::Pipe: {
      auto left = Evaluate(*n.children[0], v);
      if (!left) return left;
      // `left` dies on return, so an owned value is handed over instead of being borrowed from.
      if (left->owned()) return EvaluateOwned(*n.children[1], std::move(*left).Take());
      return Evaluate(*n.children[1], left->get());
    }
    case NodeKind::MultiList: return EvalMultiList(n, v);
    case NodeKind::MultiHash: return EvalMultiHash(n, v);
    case NodeKind::Call: return EvalCall(n, v);
    case NodeKind::ExprRef:
      return Fail("invalid type at position " + std::to_string(n.pos) +
                  ": an expression reference (&...) can only be a function argument");
  }
  return Ref();
}

// The kinds with their own case pick out part of `v`, which can be moved; the rest go through
// Evaluate.
Result<Ref> EvaluateOwned(const Node& n, Value&& v) {
  switch (n.kind) {
    case NodeKind::Current: return Ref::Own(std::move(v));
    case NodeKind::Field: {
      Value* member = v.find(n.name);
      return member != nullptr ? Ref::Own(std::move(*member)) : Ref();
    }
    case NodeKind::Index: {
      int64_t i = v.is_list() ? ResolveIndex(v.size(), n.index) : -1;
      return i < 0 ? Ref() : Ref::Own(std::move(v.as_list()[static_cast<size_t>(i)]));
    }
    case NodeKind::Chain: {
      auto first = EvaluateOwned(*n.children[0], std::move(v));
      if (!first) return first;
      return EvalChain(n, std::move(*first), 1);
    }
    default: {
      // The result may point into `v`, which dies here: keep a copy instead.
      auto r = Evaluate(n, v);
      // Literals, which point into the tree and not into `v`, are copied too, as a borrow does not
      // tell where it points.
      if (r && !r->owned() && r->expref() == nullptr) r = Ref::Own(r->get());
      return r;
    }
  }
}

bool IsTruthy(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return v.as_bool();
    case Kind::String: return !v.as_string().empty();
    case Kind::List:
    case Kind::Map: return v.size() != 0;
    default: return true;
  }
}

int CompareNumbers(const Value& a, const Value& b) noexcept {
  // Two Ints are compared exactly; as doubles, 2^53 and 2^53 + 1 would look equal.
  if (a.is_int() && b.is_int()) {
    int64_t x = a.as_int(), y = b.as_int();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  double x = a.as_double(), y = b.as_double();
  return x < y ? -1 : x > y ? 1 : 0;
}

Value MakeNumber(double d) noexcept {
  // 2^63 is exactly representable; anything from there on does not fit an Int.
  constexpr double kLimit = 9223372036854775808.0;
  // The range is tested before the cast because converting a double that does not fit is
  // undefined. -2^63 fits and is let through; 2^63 is not.
  if (std::isfinite(d) && std::trunc(d) == d && d >= -kLimit && d < kLimit)
    return Value(static_cast<int64_t>(d));
  return Value(d);
}

}  // namespace nv::jmespath
