#include "output/jmespath/needs.hpp"

#include <map>
#include <string>

#include "output/jmespath/ast.hpp"

namespace nv::jmespath {
namespace {

// What is needed of one value. `Some` lists the members needed of a map and
// what is needed of a list's elements; anything not listed is not looked at.
struct Need {
  enum class Kind { Nothing, Whole, Some };
  Kind kind = Kind::Nothing;
  std::map<std::string, Need, std::less<>> fields;
  std::shared_ptr<Need> elements;  // Some: nullptr means the elements are not looked at

  static Need Nothing() { return {}; }
  static Need Whole() { return Need{Kind::Whole, {}, nullptr}; }
  static Need Member(const std::string& name, Need of) {
    Need n{Kind::Some, {}, nullptr};
    n.fields.emplace(name, std::move(of));
    return n;
  }
  static Need Elements(Need of) { return Need{Kind::Some, {}, std::make_shared<Need>(std::move(of))}; }
};

Need Merge(Need a, const Need& b) {
  if (a.kind == Need::Kind::Whole || b.kind == Need::Kind::Nothing) return a;
  if (b.kind == Need::Kind::Whole || a.kind == Need::Kind::Nothing) return b;
  for (const auto& [name, need] : b.fields) {
    auto it = a.fields.find(name);
    if (it == a.fields.end()) {
      a.fields.emplace(name, need);
    } else {
      it->second = Merge(std::move(it->second), need);
    }
  }
  if (b.elements) a.elements = std::make_shared<Need>(a.elements ? Merge(*a.elements, *b.elements) : *b.elements);
  return a;
}

// What is needed of a list's elements when `of_list` is needed of the list.
Need ElementsOf(const Need& of_list) {
  switch (of_list.kind) {
    case Need::Kind::Whole: return Need::Whole();
    case Need::Kind::Nothing: return Need::Nothing();
    case Need::Kind::Some: return of_list.elements ? *of_list.elements : Need::Nothing();
  }
  return Need::Whole();
}

// What is needed of a map's member `name` when `of_map` is needed of the map.
Need MemberOf(const Need& of_map, const std::string& name) {
  if (of_map.kind != Need::Kind::Some) return of_map.kind == Need::Kind::Whole ? Need::Whole() : Need::Nothing();
  auto it = of_map.fields.find(name);
  return it == of_map.fields.end() ? Need::Nothing() : it->second;
}

// What `n` needs of its input for `out` to be right of its output. Recursion
// follows the tree, whose depth the parser limits.
Need InputNeed(const Node& n, const Need& out) {
  switch (n.kind) {
    case NodeKind::Current: return out;
    case NodeKind::Field: return Need::Member(n.name, out);
    case NodeKind::Chain: {
      Need need = out;
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) need = InputNeed(**it, need);
      return need;
    }
    case NodeKind::Index: return Need::Elements(out);
    case NodeKind::Slice: return Need::Elements(ElementsOf(out));
    case NodeKind::Literal: return Need::Nothing();
    case NodeKind::ListProjection: {
      Need each = InputNeed(*n.children[1], ElementsOf(out));
      return InputNeed(*n.children[0], Need::Elements(std::move(each)));
    }
    case NodeKind::FilterProjection: {
      Need each = Merge(InputNeed(*n.children[1], ElementsOf(out)), InputNeed(*n.children[2], Need::Whole()));
      return InputNeed(*n.children[0], Need::Elements(std::move(each)));
    }
    case NodeKind::Flatten: {
      // Elements that are lists give their own elements to the result.
      Need each = ElementsOf(out);
      Need nested = Need::Elements(each);
      return InputNeed(*n.children[0], Need::Elements(Merge(std::move(each), nested)));
    }
    case NodeKind::Or:
    case NodeKind::And:
      // The left side is tested for truth, and either side may be the result.
      return Merge(InputNeed(*n.children[0], Need::Whole()), InputNeed(*n.children[1], out));
    case NodeKind::Pipe: return InputNeed(*n.children[0], InputNeed(*n.children[1], out));
    case NodeKind::MultiList: {
      Need need;
      Need each = ElementsOf(out);
      for (const auto& c : n.children) need = Merge(std::move(need), InputNeed(*c, each));
      return need;
    }
    case NodeKind::MultiHash: {
      Need need;
      for (size_t i = 0; i < n.children.size(); ++i)
        need = Merge(std::move(need), InputNeed(*n.children[i], MemberOf(out, n.keys[i])));
      return need;
    }
    case NodeKind::Call: {
      // Arguments are whole values; an expression reference runs on parts of
      // another argument, never on this input.
      Need need;
      for (const auto& arg : n.children)
        if (arg->kind != NodeKind::ExprRef) need = Merge(std::move(need), InputNeed(*arg, Need::Whole()));
      return need;
    }
    case NodeKind::ValueProjection:  // every member of the map: none can be left out
    case NodeKind::Not: return InputNeed(*n.children[0], Need::Whole());
    case NodeKind::Compare:
      return Merge(InputNeed(*n.children[0], Need::Whole()), InputNeed(*n.children[1], Need::Whole()));
    case NodeKind::ExprRef: break;
  }
  return Need::Whole();
}

std::unique_ptr<doc::JsonShape> ToShape(const Need& need) {
  if (need.kind == Need::Kind::Whole) return nullptr;
  auto shape = std::make_unique<doc::JsonShape>();
  for (const auto& [name, of] : need.fields) shape->fields.emplace_back(name, ToShape(of));
  // Elements nobody looks at still count (an index from the end): the shape
  // cannot drop them, so they are pruned as far as a shape can say.
  if (need.elements) {
    shape->elements = ToShape(*need.elements);
  } else {
    shape->elements = std::make_unique<doc::JsonShape>();
  }
  return shape;
}

}  // namespace

std::unique_ptr<doc::JsonShape> NeededShape(const Expression& expression) {
  return ToShape(InputNeed(expression.root(), Need::Whole()));
}

}  // namespace nv::jmespath
