// The store as a whole: its known keys, the merged settings, and writing them back.
#include <set>

#include "sys/file_io.hpp"
#include "config/key_path.hpp"
#include "config/store.hpp"
#include "doc/json.hpp"

namespace nv::config {

namespace {

using KeySet = std::set<std::string, std::less<>>;

// Adds the dotted key of every non-map value under `root`, unless a key
// already known hides the map it sits in ("a" known hides "a.b").
void FlattenInto(KeySet& keys, const doc::Value& root) {
  struct Frame {
    const doc::Map* map;
    size_t next;
    size_t len;  // length of this map's own key in `buf`
    bool top;    // the document itself, whose members' keys have no dot before them
  };
  std::string buf;  // one buffer for the key being built, so deep documents cost linear memory
  std::vector<Frame> stack;
  if (root.is_map()) stack.push_back({&root.as_map(), 0, 0, true});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.map->size()) {
      stack.pop_back();
      continue;
    }
    const doc::Map::Member& m = *(f.map->begin() + static_cast<std::ptrdiff_t>(f.next++));
    buf.resize(f.len);
    // A member named "" is a key segment too: {"": {"a": 1}} holds ".a", not "a".
    if (!f.top) buf += '.';
    buf += m.key.view();
    if (!m.value.is_map()) {
      keys.insert(buf);
    } else if (buf.empty() || keys.find(std::string_view(buf)) == keys.end()) {
      stack.push_back({&m.value.as_map(), 0, buf.size(), false});
    }
  }
}

// Flag keys are flat: "a.b" bound as a flag is one key, left out when "a" is already known.
template <class Flags>
void MergeFlatKeys(KeySet& keys, const Flags& flags) {
  for (const auto& [key, binding] : flags) {
    std::string_view k = key;
    bool hidden = false;
    for (size_t dot = k.find('.'); dot != std::string_view::npos && !hidden; dot = k.find('.', dot + 1)) {
      hidden = keys.find(k.substr(0, dot)) != keys.end();
    }
    if (!hidden) keys.insert(key);
  }
}

}  // namespace

std::vector<std::string> Store::AllKeys() const {
  std::shared_lock lock(mu_);
  return KeysLocked();
}

std::vector<std::string> Store::KeysLocked() const {
  KeySet keys;
  FlattenInto(keys, override_);
  MergeFlatKeys(keys, flags_);
  MergeFlatKeys(keys, env_bindings_);
  FlattenInto(keys, file_);
  FlattenInto(keys, defaults_);
  return std::vector<std::string>(keys.begin(), keys.end());
}

doc::Value Store::AllSettings() const {
  doc::Value out = doc::Value::EmptyMap();
  std::shared_lock lock(mu_);
  for (const std::string& key : KeysLocked()) {
    Found f = Find(key, true);
    if (!f.found || f.value().is_null()) continue;
    // Both arms are Values: beside a const lvalue arm, std::move(f.owned) would bind as const and copy.
    SetAtPath(out, SplitKey(key), f.ref != nullptr ? doc::Value(*f.ref) : std::move(f.owned));
  }
  return out;
}

Status Store::WriteJsonFile(const std::filesystem::path& path) const {
  doc::JsonWriteOptions options;
  options.indent = 2;
  options.sort_keys = true;
  options.escape_html = true;  // as Go's encoding/json writes, so files read the same either way
  auto text = doc::ToJson(AllSettings(), options);
  if (!text) return std::unexpected(text.error());
  return sys::WriteFileAtomic(path, *text);
}

}  // namespace nv::config
