// YAML reading (through libyaml) and our own block-style YAML writer.
#pragma once

#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::doc {

/// Parses the first YAML document of `text` into a value (YAML 1.2 core
/// schema scalars: null, booleans, integers, floats, strings; anchors and
/// aliases resolved; map keys as strings). An empty document is null.
/// Nesting deeper than 10000 levels is refused with a clear error.
Result<Value> ParseYaml(std::string_view text);

struct YamlWriteOptions {
  /// Sorted keys (NaturalLess) as for maps; false keeps insertion order, as a
  /// record with fixed fields (the error envelope) is written.
  bool sort_keys = true;
};

/// Block-style YAML with two-space indentation, map keys sorted with runs of
/// digits compared by numeric value ("a2" before "a10"), strings quoted only
/// where a plain scalar would read back differently. Ends with a line break.
Result<std::string> ToYaml(const Value& v, const YamlWriteOptions& options = {});

/// The key order of the YAML writer, exposed for the other writers that share it.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace nv::doc
