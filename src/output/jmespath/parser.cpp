// A Pratt parser: every token has a binding power, a prefix rule ("nud") and
// possibly an infix rule ("led"). The powers follow the grammar's precedence:
// pipe < or < and < comparisons < flatten < star < filter < dot < not
// < brace < bracket < paren. A projection takes everything to its right that
// binds tighter than kProjectionStop, which is what makes `a[*].b | c` apply
// `.b` per element but `| c` to the whole projected list.
#include "output/jmespath/parser.hpp"

#include <algorithm>
#include <vector>

#include "output/jmespath/functions.hpp"
#include "output/jmespath/lexer.hpp"

namespace nv::jmespath {
namespace {

using NodePtr = std::unique_ptr<Node>;

// Binding powers below this end a projection: pipe, or, and, comparisons and flatten, plus the
// tokens with power 0. Flatten at 9 falls just under it, so in `a[*][]` the `[]` flattens the
// whole projected list, not each element.
constexpr int kProjectionStop = 10;

// Tokens without an infix rule, such as ')', ',' and the end marker, get 0. Since `Expression`
// continues only while its limit is strictly below this power, a 0 stops it even at the lowest
// limit.
int BindingPower(Tok t) {
  switch (t) {
    case Tok::Pipe: return 1;
    case Tok::Or: return 2;
    case Tok::And: return 3;
    case Tok::Eq: case Tok::Ne: case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge: return 5;
    case Tok::Flatten: return 9;
    case Tok::Star: return 20;
    case Tok::Filter: return 21;
    case Tok::Dot: return 40;
    case Tok::Not: return 45;
    case Tok::LBrace: return 50;
    case Tok::LBracket: return 55;
    case Tok::LParen: return 60;
    default: return 0;
  }
}

// Called only for the six comparison tokens, so the default arm stands for `==`.
CompareOp ToCompareOp(Tok t) {
  switch (t) {
    case Tok::Ne: return CompareOp::Ne;
    case Tok::Lt: return CompareOp::Lt;
    case Tok::Le: return CompareOp::Le;
    case Tok::Gt: return CompareOp::Gt;
    case Tok::Ge: return CompareOp::Ge;
    default: return CompareOp::Eq;
  }
}

// One-shot recursive parser over a token list it owns. Methods share the cursor `i_` and are
// entered with the token that selected them already consumed, except where they inspect `Cur()`
// themselves. The first error is handed straight up through every caller, and no method ever backs
// up the cursor.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : toks_(std::move(tokens)) {}

  // `Expression(0)` returns at the first token it cannot continue with, which need not be the end.
  // For `a b` it yields the field `a`, and the leftover `b` is reported here.
  Result<NodePtr> ParseAll() {
    auto root = Expression(0);
    if (!root) return root;
    if (Cur().kind != Tok::Eof) return Unexpected(Cur());
    return root;
  }

 private:
  // Clamping makes reads past the end repeat the last token, so lookahead needs no bounds checks.
  // The list must hold at least one token, because `size() - 1` wraps around on an empty one.
  const Token& Cur() const { return toks_[std::min(i_, toks_.size() - 1)]; }
  const Token& Ahead(size_t n) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
  // Returns the token just consumed. The reference is mutable so that `Nud` can move a literal out
  // of it, and it stays valid because `toks_` never changes size while parsing.
  Token& Advance() { return toks_[std::min(i_++, toks_.size() - 1)]; }

  static std::unexpected<Error> Unexpected(const Token& t) {
    return SyntaxError(t.pos, "unexpected " + Describe(t));
  }
  // Consumes the token only on a match; on failure the cursor still points at the offending token,
  // which the message describes.
  Status Expect(Tok kind, std::string_view what) {
    if (Cur().kind != kind) {
      return SyntaxError(Cur().pos, "expected " + std::string(what) + ", found " + Describe(Cur()));
    }
    Advance();
    return {};
  }

  // Every node is made here, so no tree grows deeper than the limit, however
  // long a chain of operators: evaluation and destruction recurse per level.
  Result<NodePtr> Make(NodeKind kind, uint32_t pos, NodePtr a = nullptr, NodePtr b = nullptr,
                       NodePtr c = nullptr) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->pos = pos;
    // Null arguments are skipped and the rest keep their order, so a child's index tells its role
    // only when no earlier argument was null.
    for (NodePtr* child : {&a, &b, &c})
      if (*child) n->children.push_back(std::move(*child));
    return Finish(std::move(n));
  }
  Result<NodePtr> Finish(NodePtr n) {
    // Depth is one more than that of the deepest child, and 1 for a node without children.
    // Children must be attached before this call, or the limit is checked against too small a
    // number.
    n->depth = 1;
    for (const auto& c : n->children) n->depth = std::max(n->depth, c->depth + 1);
    if (n->depth > kMaxNesting) return TooDeep(n->pos);
    return n;
  }
  static std::unexpected<Error> TooDeep(uint32_t pos) {
    return SyntaxError(pos, "expression nested more than " + std::to_string(kMaxNesting) +
                                " levels deep");
  }
  // Makes a childless node. Other methods also use it as a blank and overwrite `kind`; those that
  // then add children must update the depth through `Finish` or by hand, as `Chain` does.
  NodePtr Current(uint32_t pos) {
    auto n = std::make_unique<Node>();
    n->kind = NodeKind::Current;
    n->pos = pos;
    return n;
  }

  Result<NodePtr> Expression(int rbp) {
    // Limits the parser's own recursion, which the node depth cannot do: nested parentheses
    // recurse once per level but create no nodes, and prefix operators recurse before their node
    // exists.
    if (++depth_ > kMaxNesting) return TooDeep(Cur().pos);
    Token& first = Advance();
    auto left = Nud(first);
    // The strict comparison makes equal powers group to the left: in `a | b | c` the inner call
    // has limit 1, stops at the second pipe, and the result is `(a | b) | c`. A stronger operator
    // is absorbed: in `a || b && c` the inner call has limit 2, and `&&` with 3 joins `b` and `c`
    // first.
    while (left && rbp < BindingPower(Cur().kind)) {
      Token& t = Advance();
      left = Led(t, std::move(*left));
    }
    --depth_;
    return left;
  }

  // Handles a token that starts an expression. Forms that normally act on a left side, such as
  // `[0]`, `[]` or a filter, act on the current node here.
  Result<NodePtr> Nud(Token& t) {
    switch (t.kind) {
      case Tok::Literal: {
        auto n = Current(t.pos);
        n->kind = NodeKind::Literal;
        // The value is moved out of the token, which works because each token is parsed at most
        // once.
        n->literal = std::move(t.value);
        return n;
      }
      case Tok::UnquotedIdentifier: return Field(t);
      case Tok::QuotedIdentifier:
        // Checked here, before the field is built, so that `"f"(x)` gets this specific message
        // rather than the general one from `Call`.
        if (Cur().kind == Tok::LParen)
          return SyntaxError(t.pos, "a function name cannot be a quoted identifier");
        return Field(t);
      case Tok::Current: return Current(t.pos);
      case Tok::Star: {
        auto rhs = ProjectionRhs(BindingPower(Tok::Star));
        if (!rhs) return rhs;
        return Make(NodeKind::ValueProjection, t.pos, Current(t.pos), std::move(*rhs));
      }
      case Tok::Flatten: return FlattenProjection(t.pos, Current(t.pos));
      case Tok::Filter: return FilterProjection(t.pos, Current(t.pos));
      case Tok::LBrace: return MultiHash(t.pos);
      // Parentheses leave no node behind, but they do end a projection: inside `(a[*]).b` the
      // projection stops at ')', so `.b` applies to the resulting list instead of to each element.
      case Tok::LParen: {
        auto inner = Expression(0);
        if (!inner) return inner;
        if (auto s = Expect(Tok::RParen, "')'"); !s) return std::unexpected(s.error());
        return inner;
      }
      case Tok::Not: {
        // Not binds tighter than dot but looser than a bracket: `!a[0]` negates `a[0]`, while
        // `!a.b` negates `a` and then takes `.b` of that.
        auto operand = Expression(BindingPower(Tok::Not));
        if (!operand) return operand;
        return Make(NodeKind::Not, t.pos, std::move(*operand));
      }
      case Tok::ExprRef: {
        // Limit 0 lets the reference take everything up to the next ',' or ')', so `&a.b || c` is
        // one argument.
        auto ref = Expression(0);
        if (!ref) return ref;
        return Make(NodeKind::ExprRef, t.pos, std::move(*ref));
      }
      case Tok::LBracket:
        if (Cur().kind == Tok::Number || Cur().kind == Tok::Colon)
          return IndexOrSlice(t.pos, Current(t.pos));
        // Both tokens must match, because `[*, a]` is a multi-select list whose first item is
        // itself a `*` projection.
        if (Cur().kind == Tok::Star && Ahead(1).kind == Tok::RBracket) {
          i_ += 2;
          return ListProjection(t.pos, Current(t.pos));
        }
        return MultiList(t.pos);
      default: return Unexpected(t);
    }
  }

  // Extends `left`, which it takes over, with the infix operator `t`. Every arm consumes its own
  // right-hand side, so on return the cursor is at the next operator or terminator.
  Result<NodePtr> Led(Token& t, NodePtr left) {
    switch (t.kind) {
      case Tok::Dot:
        if (Cur().kind == Tok::Star) {
          Advance();
          auto rhs = ProjectionRhs(BindingPower(Tok::Dot));
          if (!rhs) return rhs;
          return Make(NodeKind::ValueProjection, t.pos, std::move(left), std::move(*rhs));
        } else {
          auto rhs = DotRhs(BindingPower(Tok::Dot));
          if (!rhs) return rhs;
          return Chain(t.pos, std::move(left), std::move(*rhs));
        }
      case Tok::Pipe: case Tok::Or: case Tok::And: {
        // Parsing the right side at the operator's own power leaves a following operator of equal
        // power to the caller's loop.
        auto rhs = Expression(BindingPower(t.kind));
        if (!rhs) return rhs;
        NodeKind kind = t.kind == Tok::Pipe ? NodeKind::Pipe
                        : t.kind == Tok::Or ? NodeKind::Or
                                            : NodeKind::And;
        return Make(kind, t.pos, std::move(left), std::move(*rhs));
      }
      case Tok::Eq: case Tok::Ne: case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge: {
        auto rhs = Expression(BindingPower(t.kind));
        if (!rhs) return rhs;
        auto n = Make(NodeKind::Compare, t.pos, std::move(left), std::move(*rhs));
        // `Make` fails when the tree is too deep, so the operator is set only if there is a node.
        if (n) (*n)->op = ToCompareOp(t.kind);
        return n;
      }
      case Tok::LParen: return Call(t, std::move(left));
      case Tok::Filter: return FilterProjection(t.pos, std::move(left));
      case Tok::Flatten: return FlattenProjection(t.pos, std::move(left));
      case Tok::LBracket:
        if (Cur().kind == Tok::Number || Cur().kind == Tok::Colon)
          return IndexOrSlice(t.pos, std::move(left));
        // After an expression a bracket holds only a number, a slice or `*`. A multi-select there
        // needs a dot: `a.[b]` parses, `a[b]` ends in this error.
        if (auto s = Expect(Tok::Star, "'*', a number or ':' after '['"); !s)
          return std::unexpected(s.error());
        if (auto s = Expect(Tok::RBracket, "']'"); !s) return std::unexpected(s.error());
        return ListProjection(t.pos, std::move(left));
      default: return Unexpected(t);
    }
  }

  Result<NodePtr> Field(const Token& t) {
    auto n = Current(t.pos);
    n->kind = NodeKind::Field;
    n->name = t.text;
    return n;
  }

  // Sub-expressions and index steps both apply their parts in order, so one
  // flat node holds a whole `a.b[0].c` and long paths add no depth.
  Result<NodePtr> Chain(uint32_t pos, NodePtr left, NodePtr right) {
    // Applying a step to the current node changes nothing, so the node is dropped: a leading `[0]`
    // becomes a bare `Index` and `@.a` a bare `Field`.
    if (left->kind == NodeKind::Current) return right;
    NodePtr chain;
    if (left->kind == NodeKind::Chain) {
      chain = std::move(left);
    } else {
      chain = Current(pos);
      chain->kind = NodeKind::Chain;
      chain->depth = left->depth + 1;
      chain->children.push_back(std::move(left));
    }
    // Depth is kept up to date step by step: recounting every child on each
    // append would make a long path quadratic.
    chain->depth = std::max(chain->depth, right->kind == NodeKind::Chain ? right->depth
                                                                          : right->depth + 1);
    // A right-hand chain is spliced in child by child, so its own level disappears. That is why
    // its depth counts above without the extra 1 that any other node adds.
    if (right->kind == NodeKind::Chain) {
      for (auto& c : right->children) chain->children.push_back(std::move(c));
    } else {
      chain->children.push_back(std::move(right));
    }
    if (chain->depth > kMaxNesting) return TooDeep(chain->pos);
    return chain;
  }

  // What follows a projection: nothing (it ends at a weaker operator), a
  // bracket or filter, or a dot with its right-hand side.
  Result<NodePtr> ProjectionRhs(int rbp) {
    Tok k = Cur().kind;
    // A current node as the right side means that each element is kept as it is. The weak token is
    // left unread for the caller.
    if (BindingPower(k) < kProjectionStop) return Current(Cur().pos);
    // The bracket stays unread so that `Nud` takes it as a prefix: in `a[*][0]` the index then
    // applies to each element.
    if (k == Tok::LBracket || k == Tok::Filter) return Expression(rbp);
    if (k == Tok::Dot) {
      Advance();
      return DotRhs(rbp);
    }
    return Unexpected(Cur());
  }

  Result<NodePtr> DotRhs(int rbp) {
    const Token& t = Cur();
    switch (t.kind) {
      case Tok::UnquotedIdentifier: case Tok::QuotedIdentifier: case Tok::Star:
        return Expression(rbp);
      // After a dot a '[' opens a multi-select only, so it goes directly to `MultiList`. Going
      // through `Nud` would accept `a.[0]` as an index; this way the number is rejected.
      case Tok::LBracket: Advance(); return MultiList(t.pos);
      case Tok::LBrace: Advance(); return MultiHash(t.pos);
      default:
        return SyntaxError(t.pos, "expected an identifier, '*', '[' or '{' after '.', found " +
                                      Describe(t));
    }
  }

  Result<NodePtr> ListProjection(uint32_t pos, NodePtr left) {
    auto rhs = ProjectionRhs(BindingPower(Tok::Star));
    if (!rhs) return rhs;
    return Make(NodeKind::ListProjection, pos, std::move(left), std::move(*rhs));
  }

  // Builds two nodes: `a[].b` becomes a list projection whose source is `Flatten(a)` and whose
  // right side is `b`. A second `[]` has the same power 9, so it flattens the result of the first
  // projection.
  Result<NodePtr> FlattenProjection(uint32_t pos, NodePtr left) {
    auto flat = Make(NodeKind::Flatten, pos, std::move(left));
    if (!flat) return flat;
    auto rhs = ProjectionRhs(BindingPower(Tok::Flatten));
    if (!rhs) return rhs;
    return Make(NodeKind::ListProjection, pos, std::move(*flat), std::move(*rhs));
  }

  Result<NodePtr> FilterProjection(uint32_t pos, NodePtr left) {
    auto condition = Expression(0);
    if (!condition) return condition;
    if (auto s = Expect(Tok::RBracket, "']' to close the filter"); !s)
      return std::unexpected(s.error());
    auto rhs = ProjectionRhs(BindingPower(Tok::Filter));
    if (!rhs) return rhs;
    // The condition is read before the right side but stored last, so the children are source,
    // right side, condition.
    return Make(NodeKind::FilterProjection, pos, std::move(left), std::move(*rhs),
                std::move(*condition));
  }

  // After '[' with a number or ':' next: `[n]` is a plain step, a slice
  // projects what follows over the sliced elements.
  Result<NodePtr> IndexOrSlice(uint32_t pos, NodePtr left) {
    // A colon as the first or second token marks a slice, as in `[:2]` and `[1:]`; `[1]` has
    // neither.
    auto index = Ahead(0).kind == Tok::Colon || Ahead(1).kind == Tok::Colon ? Slice(pos)
                                                                             : Index(pos);
    if (!index) return index;
    // Read before `index` is moved into the chain.
    bool slice = (*index)->kind == NodeKind::Slice;
    auto chain = Chain(pos, std::move(left), std::move(*index));
    if (!chain || !slice) return chain;
    // The slice joins its source first and the projection wraps both: `a[0:2].b` projects `b` over
    // the chain of `a` and the slice.
    return ListProjection(pos, std::move(*chain));
  }

  Result<NodePtr> Index(uint32_t pos) {
    auto n = Current(pos);
    n->kind = NodeKind::Index;
    // The caller has already checked that a number comes next.
    n->index = Advance().number;
    if (auto s = Expect(Tok::RBracket, "']'"); !s) return std::unexpected(s.error());
    return n;
  }

  Result<NodePtr> Slice(uint32_t pos) {
    auto n = Current(pos);
    n->kind = NodeKind::Slice;
    // `part` counts the colons seen and selects the slot for the next number. `[1:4]` fills slots
    // 0 and 1 and keeps step 1; `[::2]` reaches slot 2 directly.
    int part = 0;
    bool seen[3] = {false, false, false};
    int64_t values[3] = {0, 0, 1};
    uint32_t step_pos = pos;
    while (Cur().kind != Tok::RBracket) {
      const Token& t = Cur();
      if (t.kind == Tok::Colon) {
        // Returning at the third colon also keeps `part` within the three-element arrays.
        if (++part == 3) return SyntaxError(t.pos, "a slice has at most two ':'");
      } else if (t.kind == Tok::Number && !seen[part]) {
        seen[part] = true;
        values[part] = t.number;
        step_pos = t.pos;
      } else {
        return SyntaxError(t.pos, "expected a number, ':' or ']' in a slice, found " + Describe(t));
      }
      Advance();
    }
    Advance();
    if (seen[2] && values[2] == 0)
      return Fail("invalid value at position " + std::to_string(step_pos) +
                  ": a slice step cannot be 0");
    // The flags are needed because an omitted bound and a written 0 both leave 0 in the value. The
    // step needs none, since leaving it out means 1.
    n->has_start = seen[0];
    n->start = values[0];
    n->has_stop = seen[1];
    n->stop = values[1];
    n->step = values[2];
    return n;
  }

  Result<NodePtr> MultiList(uint32_t pos) {
    auto n = Current(pos);
    n->kind = NodeKind::MultiList;
    while (true) {
      // An item is read before ']' is looked for, so an empty list and a trailing comma are both
      // errors.
      auto item = Expression(0);
      if (!item) return item;
      n->children.push_back(std::move(*item));
      if (Cur().kind == Tok::RBracket) break;
      if (auto s = Expect(Tok::Comma, "',' or ']'"); !s) return std::unexpected(s.error());
    }
    Advance();
    return Finish(std::move(n));
  }

  Result<NodePtr> MultiHash(uint32_t pos) {
    auto n = Current(pos);
    n->kind = NodeKind::MultiHash;
    while (true) {
      const Token& key = Cur();
      if (key.kind != Tok::UnquotedIdentifier && key.kind != Tok::QuotedIdentifier)
        return SyntaxError(key.pos, "expected a key name, found " + Describe(key));
      // `keys[i]` belongs to `children[i]`; each pass adds one to both. Repeated keys are all
      // kept.
      n->keys.push_back(key.text);
      Advance();
      if (auto s = Expect(Tok::Colon, "':' after the key"); !s) return std::unexpected(s.error());
      auto value = Expression(0);
      if (!value) return value;
      n->children.push_back(std::move(*value));
      if (Cur().kind == Tok::RBrace) break;
      if (auto s = Expect(Tok::Comma, "',' or '}'"); !s) return std::unexpected(s.error());
    }
    Advance();
    return Finish(std::move(n));
  }

  // `name(args)`: `paren` is the '(' just consumed; the name must be the bare
  // identifier right before it (not `@(x)`, `(f)(x)` or `"f"(x)`).
  Result<NodePtr> Call(const Token& paren, NodePtr left) {
    // Holds only while nothing has been consumed since the '('. The previous token is inspected
    // because the node alone cannot tell `(f)(x)` from `f(x)`: both give a field.
    size_t paren_index = i_ - 1;
    const Token* name = paren_index > 0 ? &toks_[paren_index - 1] : nullptr;
    if (left->kind != NodeKind::Field || name == nullptr ||
        name->kind != Tok::UnquotedIdentifier)
      return SyntaxError(paren.pos, "'(' must follow a function name");
    auto n = Current(name->pos);
    n->kind = NodeKind::Call;
    // Unlike a multi-select, an argument list may be empty.
    if (Cur().kind != Tok::RParen) {
      while (true) {
        auto arg = Expression(0);
        if (!arg) return arg;
        n->children.push_back(std::move(*arg));
        if (Cur().kind == Tok::RParen) break;
        if (auto s = Expect(Tok::Comma, "',' or ')'"); !s) return std::unexpected(s.error());
      }
    }
    Advance();
    // Looked up after the arguments are parsed, so a syntax error inside them is reported before
    // an unknown name or a wrong argument count.
    n->function = FindFunction(left->name);
    if (n->function == nullptr)
      return Fail("unknown function " + left->name + "() at position " + std::to_string(n->pos));
    if (auto problem = ArityProblem(*n->function, n->children.size()); !problem.empty())
      return Fail("invalid arity at position " + std::to_string(n->pos) + ": " + problem);
    return Finish(std::move(n));
  }

  std::vector<Token> toks_;
  size_t i_ = 0;
  // Number of `Expression` calls now active, not the depth of the tree.
  int depth_ = 0;
};

}  // namespace

Result<std::unique_ptr<Node>> Parse(std::string_view expression) {
  // A lexer error is returned unchanged; otherwise the tokens move into a parser that lives for
  // this one call.
  auto tokens = Lex(expression);
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(std::move(*tokens)).ParseAll();
}

}  // namespace nv::jmespath
