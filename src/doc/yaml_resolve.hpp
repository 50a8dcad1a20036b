// What a YAML scalar means: the YAML 1.2 core schema, as Go's yaml.v3 reads
// it into untyped values. Internal to the YAML reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::doc::yaml {

/// The value of a scalar with its text, its tag as libyaml reports it (empty
/// when none) and whether it was written plain. Quoted and block scalars are
/// strings unless tagged; an explicit !!int, !!float, !!bool or !!null tag on
/// text that is not one fails.
Result<Value> ResolveScalar(std::string_view text, std::string_view tag, bool plain);

/// A scalar used as a map key, as text ("1", "true", "null"); nullopt for a
/// list or a map.
std::optional<std::string> KeyText(const Value& v);

}  // namespace nv::doc::yaml
