// The syntax tree a compiled expression keeps. Internal to the evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doc/value.hpp"

namespace nv::jmespath {

struct Function;

/// Deepest nesting of brackets, parentheses and operators accepted. Parsing and
/// evaluation recurse once per level, so the limit keeps both far from the
/// stack's end whatever the input; real queries stay well below it (the
/// compliance suite's deepest needs about 110).
inline constexpr int kMaxNesting = 500;

enum class NodeKind : uint8_t {
  Current,           // @, and the implicit current node of projections
  Field,             // name
  Chain,             // children applied one after another: a.b[0].c
  Index,             // index
  Slice,             // start, stop, step
  Literal,           // literal
  ListProjection,    // children: left, right
  ValueProjection,   // children: left, right (over a map's values)
  FilterProjection,  // children: left, right, condition
  Flatten,           // children: the list to flatten one level
  Compare,           // op; children: left, right
  Or,                // children: left, right
  And,               // children: left, right
  Not,               // children: operand
  Pipe,              // children: left, right
  MultiList,         // children
  MultiHash,         // keys[i] names children[i]
  Call,              // function; children: arguments
  ExprRef,           // children: the referenced expression
};

enum class CompareOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Node {
  NodeKind kind;
  CompareOp op = CompareOp::Eq;
  uint32_t pos = 0;  // byte offset of the token that made the node
  int depth = 1;     // levels below and including this node
  std::string name;  // Field
  doc::Value literal;
  int64_t index = 0;                          // Index
  int64_t start = 0, stop = 0, step = 1;      // Slice
  bool has_start = false, has_stop = false;   // Slice
  const Function* function = nullptr;         // Call
  std::vector<std::string> keys;              // MultiHash
  std::vector<std::unique_ptr<Node>> children;
};

}  // namespace nv::jmespath
