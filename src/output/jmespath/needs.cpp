#include "output/jmespath/needs.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "output/jmespath/ast.hpp"

namespace nv::jmespath {
namespace {

// What is needed of one value, as a node of a graph kept in one vector. Nodes
// never change once made and may be shared, so wrapping a need in a member
// (once per segment of `a.b.c…`) or taking a list's element need costs one step,
// not a copy of everything below; and since no node owns another, nothing
// recurses to copy or free the graph, however long the query's chains are.
using NeedId = int;
constexpr NeedId kNothing = 0;  // the value is not looked at
constexpr NeedId kWhole = 1;    // the value is looked at whole
constexpr NeedId kNoElements = -1;
// More shapes than any real query needs (one per member and list a query
// names), few enough to build in a moment.
constexpr size_t kMaxShapes = 100000;

struct NeedNode {
  // Members needed of a map, sorted by name; anything not listed is not looked at.
  std::vector<std::pair<std::string, NeedId>> fields;
  // What is needed of a list's elements; kNoElements when they are not looked at.
  NeedId elements = kNoElements;
};

class Needs {
 public:
  Needs() : nodes_(2) {}  // the first two slots are kNothing and kWhole

  NeedId Member(const std::string& name, NeedId of) {
    NeedNode n;
    n.fields.emplace_back(name, of);
    return Add(std::move(n));
  }

  NeedId Elements(NeedId of) {
    NeedNode n;
    n.elements = of;
    return Add(std::move(n));
  }

  // What is needed of a list's elements when `of_list` is needed of the list.
  NeedId ElementsOf(NeedId of_list) const {
    if (of_list == kWhole || of_list == kNothing) return of_list;
    NeedId e = nodes_[of_list].elements;
    return e == kNoElements ? kNothing : e;
  }

  // What is needed of a map's member `name` when `of_map` is needed of the map.
  NeedId MemberOf(NeedId of_map, const std::string& name) const {
    if (of_map == kWhole || of_map == kNothing) return of_map;
    const auto& fields = nodes_[of_map].fields;
    auto it = std::lower_bound(fields.begin(), fields.end(), name,
                               [](const auto& f, const std::string& n) { return f.first < n; });
    return it != fields.end() && it->first == name ? it->second : kNothing;
  }

  // Everything either side needs. Where both need parts of the same member or
  // elements, a new node merges them; the rest is shared. Works from a list of
  // pending merges, each filling the slot its parent left for it.
  NeedId Merge(NeedId a, NeedId b) {
    struct Pending {
      NeedId a, b;
      NeedId parent;  // -1: the result itself
      int field;      // index in the parent's fields; -1: the parent's elements
    };
    NeedId result = kNothing;
    std::vector<Pending> pending{{a, b, -1, 0}};
    while (!pending.empty()) {
      Pending p = pending.back();
      pending.pop_back();
      NeedId merged = MergeOneLevel(p.a, p.b, pending);
      if (p.parent < 0) {
        result = merged;
      } else if (p.field < 0) {
        nodes_[p.parent].elements = merged;
      } else {
        nodes_[p.parent].fields[p.field].second = merged;
      }
    }
    return result;
  }

  // The shape a reader takes: nullptr for a whole value; built from a list of
  // pending nodes, as the graph can be as deep as the query is long. The graph
  // shares nodes and the shape is a tree, so a query that goes down the same
  // paths again and again ("a[].b[].a[].b[]...") would unfold into
  // exponentially many shapes: past kMaxShapes the whole document is read
  // instead, which is always right, only slower.
  std::unique_ptr<doc::JsonShape> ToShape(NeedId root) const {
    if (root == kWhole) return nullptr;
    auto top = std::make_unique<doc::JsonShape>();
    std::vector<std::pair<NeedId, doc::JsonShape*>> pending{{root, top.get()}};
    size_t made = 1;
    while (!pending.empty()) {
      if (made > kMaxShapes) return nullptr;
      auto [id, shape] = pending.back();
      pending.pop_back();
      made += 1 + (id == kNothing ? 0 : nodes_[id].fields.size());
      if (id == kNothing) {
        // Elements nobody looks at still count (an index from the end): the shape
        // cannot drop them, so they are pruned as far as a shape can say.
        shape->elements = std::make_unique<doc::JsonShape>();
        continue;
      }
      const NeedNode& n = nodes_[id];
      for (const auto& [name, of] : n.fields) {
        shape->fields.emplace_back(name, of == kWhole ? nullptr : std::make_unique<doc::JsonShape>());
        if (of != kWhole) pending.emplace_back(of, shape->fields.back().second.get());
      }
      if (n.elements == kNoElements) {
        shape->elements = std::make_unique<doc::JsonShape>();
      } else if (n.elements != kWhole) {
        shape->elements = std::make_unique<doc::JsonShape>();
        pending.emplace_back(n.elements, shape->elements.get());
      }
    }
    return top;
  }

 private:
  template <class Pending>
  NeedId MergeOneLevel(NeedId a, NeedId b, std::vector<Pending>& pending) {
    if (a == b || a == kWhole || b == kNothing) return a;
    if (b == kWhole || a == kNothing) return b;
    NeedNode merged;
    const auto& fa = nodes_[a].fields;
    const auto& fb = nodes_[b].fields;
    std::vector<std::pair<int, std::pair<NeedId, NeedId>>> both;  // field index → the two needs
    size_t i = 0, j = 0;
    while (i < fa.size() || j < fb.size()) {
      if (j == fb.size() || (i < fa.size() && fa[i].first < fb[j].first)) {
        merged.fields.push_back(fa[i++]);
      } else if (i == fa.size() || fb[j].first < fa[i].first) {
        merged.fields.push_back(fb[j++]);
      } else {
        both.push_back({static_cast<int>(merged.fields.size()), {fa[i].second, fb[j].second}});
        merged.fields.emplace_back(fa[i].first, kNothing);
        ++i;
        ++j;
      }
    }
    NeedId ea = nodes_[a].elements, eb = nodes_[b].elements;
    bool merge_elements = ea != kNoElements && eb != kNoElements;
    merged.elements = ea == kNoElements ? eb : ea;
    NeedId id = Add(std::move(merged));
    for (const auto& [field, ab] : both) pending.push_back({ab.first, ab.second, id, field});
    if (merge_elements) pending.push_back({ea, eb, id, -1});
    return id;
  }

  NeedId Add(NeedNode n) {
    nodes_.push_back(std::move(n));
    return static_cast<NeedId>(nodes_.size() - 1);
  }

  std::vector<NeedNode> nodes_;
};

// What `n` needs of its input for `out` to be right of its output. Recursion
// follows the tree, whose nesting the parser limits; a chain's segments are a
// loop, each one step.
NeedId InputNeed(Needs& needs, const Node& n, NeedId out) {
  switch (n.kind) {
    case NodeKind::Current: return out;
    case NodeKind::Field: return needs.Member(n.name, out);
    case NodeKind::Chain: {
      NeedId need = out;
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) need = InputNeed(needs, **it, need);
      return need;
    }
    case NodeKind::Index: return needs.Elements(out);
    case NodeKind::Slice: return needs.Elements(needs.ElementsOf(out));
    case NodeKind::Literal: return kNothing;
    case NodeKind::ListProjection: {
      NeedId each = InputNeed(needs, *n.children[1], needs.ElementsOf(out));
      return InputNeed(needs, *n.children[0], needs.Elements(each));
    }
    case NodeKind::FilterProjection: {
      NeedId each = needs.Merge(InputNeed(needs, *n.children[1], needs.ElementsOf(out)),
                                InputNeed(needs, *n.children[2], kWhole));
      return InputNeed(needs, *n.children[0], needs.Elements(each));
    }
    case NodeKind::Flatten: {
      // Elements that are lists give their own elements to the result.
      NeedId each = needs.ElementsOf(out);
      return InputNeed(needs, *n.children[0], needs.Elements(needs.Merge(each, needs.Elements(each))));
    }
    case NodeKind::Or:
    case NodeKind::And:
      // The left side is tested for truth, and either side may be the result.
      return needs.Merge(InputNeed(needs, *n.children[0], kWhole), InputNeed(needs, *n.children[1], out));
    case NodeKind::Pipe: return InputNeed(needs, *n.children[0], InputNeed(needs, *n.children[1], out));
    case NodeKind::MultiList: {
      NeedId need = kNothing;
      NeedId each = needs.ElementsOf(out);
      for (const auto& c : n.children) need = needs.Merge(need, InputNeed(needs, *c, each));
      return need;
    }
    case NodeKind::MultiHash: {
      NeedId need = kNothing;
      for (size_t i = 0; i < n.children.size(); ++i)
        need = needs.Merge(need, InputNeed(needs, *n.children[i], needs.MemberOf(out, n.keys[i])));
      return need;
    }
    case NodeKind::Call: {
      // Arguments are whole values; an expression reference runs on parts of
      // another argument, never on this input.
      NeedId need = kNothing;
      for (const auto& arg : n.children)
        if (arg->kind != NodeKind::ExprRef) need = needs.Merge(need, InputNeed(needs, *arg, kWhole));
      return need;
    }
    case NodeKind::ValueProjection:  // every member of the map: none can be left out
    case NodeKind::Not: return InputNeed(needs, *n.children[0], kWhole);
    case NodeKind::Compare:
      return needs.Merge(InputNeed(needs, *n.children[0], kWhole), InputNeed(needs, *n.children[1], kWhole));
    case NodeKind::ExprRef: break;
  }
  return kWhole;
}

}  // namespace

std::unique_ptr<doc::JsonShape> NeededShape(const Expression& expression) {
  Needs needs;
  return needs.ToShape(InputNeed(needs, expression.root(), kWhole));
}

}  // namespace nv::jmespath
