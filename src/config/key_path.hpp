// Dotted keys over nested maps: how a settings layer finds "a.b", when a
// value at "a" hides "a.b", and how a key is set inside nested maps. Every
// walk is a loop, so a 10,000-level document cannot exhaust the stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"

namespace nv::config {

/// "a.b.c" → {"a", "b", "c"}; views into `key`.
std::vector<std::string_view> SplitKey(std::string_view key);

/// The value at `path` following maps only; nullptr when missing, when a step
/// meets a non-map, or when the value is null (null counts as absent everywhere).
const doc::Value* SearchMap(const doc::Value& root, const std::vector<std::string_view>& path);

/// True when a proper prefix of `path` holds a value that is neither a map nor
/// null: that value hides everything below it in this layer and in all weaker ones.
bool ShadowedInDeepMap(const doc::Value& root, const std::vector<std::string_view>& path);

/// Like SearchMap for decoded files, whose map keys may themselves contain
/// dots ("a.b: 1" in YAML, "A.B=1" in dotenv) and whose lists are indexed by
/// number ("hosts.0.name"). At each level the longest matching member name
/// is tried first and shorter ones after it, as in viper. `key` is the whole
/// dotted key (already lower-case).
const doc::Value* SearchWithPathPrefixes(const doc::Value& root, std::string_view key);

/// Sets `v` at `path`, creating maps on the way; a non-map on the way is replaced by a map.
void SetAtPath(doc::Value& root, const std::vector<std::string_view>& path, doc::Value v);

/// Lower-cases every map key at every depth (inside lists too). When two keys
/// fold to the same one, the later member wins.
void LowerKeys(doc::Value& v);

/// Whether every value of `v` sits at most `max_depth` key segments deep, the
/// dots inside member names counted as the separators they become.
bool WithinKeyDepth(const doc::Value& v, size_t max_depth);

}  // namespace nv::config
