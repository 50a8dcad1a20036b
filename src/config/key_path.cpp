/*
 * Looks up, sets and normalises dotted keys in nested documents. SplitKey cuts a key into the
 * segments that SearchMap, ShadowedInDeepMap and SetAtPath follow, whereas SearchWithPathPrefixes
 * takes the key whole, because member names may contain dots themselves. Lookups compare names
 * byte for byte, so a search that should ignore case needs the document passed through LowerKeys
 * and the key folded beforehand. WithinKeyDepth measures depth in the same dotted segments.
 */
#include "config/key_path.hpp"

#include <algorithm>
#include <utility>

#include "config/go_text.hpp"

namespace nv::config {

// The result has at least one segment, which SetAtPath relies on when it takes the last one. Empty
// segments are kept: "" gives one and "a..b" gives three.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(key.substr(start));
      return out;
    }
    out.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
}

const doc::Value* SearchMap(const doc::Value& root, const std::vector<std::string_view>& path) {
  const doc::Value* cur = &root;
  for (std::string_view seg : path) {
    if (!cur->is_map()) return nullptr;
    cur = cur->find(seg);
    if (cur == nullptr) return nullptr;
  }
  return cur->is_null() ? nullptr : cur;
}

bool ShadowedInDeepMap(const doc::Value& root, const std::vector<std::string_view>& path) {
  const doc::Value* cur = &root;
  // Stops before the last segment, since a value at the full path is the answer and not a shadow.
  // With {"a": 1}, "a.b" is shadowed and "a" is not.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    cur = cur->find(path[i]);
    if (cur == nullptr || cur->is_null()) return false;
    if (!cur->is_map()) return true;
  }
  return false;
}

namespace {

struct Step {
  const doc::Value* node;
  size_t pos;  // start of the not yet matched rest of the key
};

bool IsIndex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Descends(const doc::Value& v) { return v.is_map() || v.is_list(); }

}  // namespace

// Searches depth first and backtracks through the stack. For "a.b.c" in {"a": {"b.c": 1}, "a.b":
// {"d": 2}} it enters "a.b" first, finds no "c" there, then takes "a" with the rest "b.c" and
// returns 1.
const doc::Value* SearchWithPathPrefixes(const doc::Value& root, std::string_view key) {
  std::vector<Step> stack{{&root, 0}};
  std::vector<std::pair<size_t, const doc::Value*>> partial;  // (member name length, value)
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    std::string_view rest = key.substr(s.pos);
    if (s.node->is_list()) {
      size_t dot = rest.find('.');
      std::string_view seg = rest.substr(0, dot);
      // Nine digits are at most 999999999, which fits in unsigned long, so stoul below cannot
      // throw. A longer number ends this branch like an index past the end.
      if (!IsIndex(seg) || seg.size() > 9) continue;
      size_t index = std::stoul(std::string(seg));
      if (index >= s.node->as_list().size()) continue;
      const doc::Value& next = s.node->as_list()[index];
      if (dot == std::string_view::npos) {
        if (!next.is_null()) return &next;
      } else if (Descends(next)) {
        stack.push_back({&next, s.pos + dot + 1});
      }
      continue;
    }
    if (!s.node->is_map()) continue;
    // Candidates: members named by the whole rest (an answer) or by a dotted prefix of it.
    partial.clear();
    // A prefix must be followed by a dot in the key: "ho" does not match "hosts.0". A null member
    // is passed over, so another branch can still supply the value.
    for (const auto& m : s.node->as_map()) {
      std::string_view name = m.key.view();
      if (rest == name) {
        if (!m.value.is_null()) return &m.value;
      } else if (rest.size() > name.size() && rest.starts_with(name) && rest[name.size()] == '.' &&
                 Descends(m.value)) {
        partial.emplace_back(name.size(), &m.value);
      }
    }
    // The longest prefix is explored first (pushed last).
    std::sort(partial.begin(), partial.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The extra 1 skips the dot: after "hosts" in "hosts.0" the next search starts at offset 6.
    for (const auto& [len, v] : partial) stack.push_back({v, s.pos + len + 1});
  }
  return nullptr;
}

// `path` must not be empty. A scalar on the way is lost: setting "a.b" to 2 in {"a": 1} gives
// {"a": {"b": 2}}.
void SetAtPath(doc::Value& root, const std::vector<std::string_view>& path, doc::Value v) {
  doc::Value* cur = &root;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!cur->is_map()) *cur = doc::Value::EmptyMap();
    cur = &(*cur)[path[i]];
  }
  if (!cur->is_map()) *cur = doc::Value::EmptyMap();
  cur->as_map().set(path.back(), std::move(v));
}

namespace {

// The map is built anew through `set`, so keys that become equal merge: {"A": 1, "a": 2} ends as
// {"a": 2}. A map without upper-case keys is left as it is, which saves the rebuild.
void LowerMapKeys(doc::Map& m) {
  bool any = std::any_of(m.begin(), m.end(), [](const doc::Map::Member& x) { return HasUpper(x.key.view()); });
  if (!any) return;
  doc::Map lowered;
  lowered.reserve(m.size());
  for (auto& member : m) lowered.set(AsciiLower(member.key.view()), std::move(member.value));
  m = std::move(lowered);
}

}  // namespace

void LowerKeys(doc::Value& v) {
  std::vector<doc::Value*> stack{&v};
  while (!stack.empty()) {
    doc::Value* cur = stack.back();
    stack.pop_back();
    if (cur->is_map()) {
      // The keys are folded before pointers to the members are pushed, because the rebuild moves
      // the values and would leave earlier pointers dangling.
      LowerMapKeys(cur->as_map());
      for (auto& member : cur->as_map()) {
        if (!member.value.is_scalar()) stack.push_back(&member.value);
      }
    } else if (cur->is_list()) {
      for (auto& e : cur->as_list()) {
        if (!e.is_scalar()) stack.push_back(&e);
      }
    }
  }
}

bool WithinKeyDepth(const doc::Value& v, size_t max_depth) {
  std::vector<std::pair<const doc::Value*, size_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    auto [cur, depth] = stack.back();
    stack.pop_back();
    if (cur->is_map()) {
      for (const auto& m : cur->as_map()) {
        std::string_view name = m.key.view();
        // In {"a.b": {"c": 1}} the name "a.b" holds one dot and sits at depth 2, and "c" at depth
        // 3, so a limit of 2 fails.
        size_t d = depth + 1 + static_cast<size_t>(std::count(name.begin(), name.end(), '.'));
        if (d > max_depth) return false;
        if (!m.value.is_scalar()) stack.emplace_back(&m.value, d);
      }
    } else if (cur->is_list()) {
      // An index takes one segment, like a name. An empty list has no index to address and adds no
      // depth.
      if (depth + 1 > max_depth && !cur->as_list().empty()) return false;
      for (const auto& e : cur->as_list()) {
        if (!e.is_scalar()) stack.emplace_back(&e, depth + 1);
      }
    }
  }
  return true;
}

}  // namespace nv::config
