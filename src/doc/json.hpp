// Our own JSON reader and writer. The output forms are exact and match what
// scripts already parse: Go-compatible number forms, sorted or kept key order,
// HTML escaping on or off, compact or indented.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/value.hpp"
#include "result/error.hpp"
#include "io/writer.hpp"

namespace nv::doc {

/// The parts of a document a reader keeps; everything else is checked for
/// well-formedness and skipped without building values, which is most of the
/// cost of reading a big answer that a query looks only a little into.
/// A null pointer anywhere means "the whole value". A shape applies to maps
/// (only the listed members are kept, each pruned by its own shape) and to
/// lists (every element is kept, pruned by `elements`); scalars are always kept.
struct JsonShape {
  std::vector<std::pair<std::string, std::unique_ptr<JsonShape>>> fields;
  std::unique_ptr<JsonShape> elements;

  JsonShape() = default;
  JsonShape(const JsonShape&) = delete;
  JsonShape& operator=(const JsonShape&) = delete;
  /// Frees nested shapes from a list, not by recursion: a shape is as deep as
  /// the query that made it is long.
  ~JsonShape();

  const JsonShape* Field(std::string_view name, bool& wanted) const {
    for (const auto& [n, shape] : fields) {
      if (n == name) {
        wanted = true;
        return shape.get();
      }
    }
    wanted = false;
    return nullptr;
  }
};

struct JsonReadOptions {
  /// Numbers become Kind::Number holding their literal text instead of Int/Double.
  bool keep_number_text = false;
  /// Deeper nesting is refused with a clear error instead of exhausting the stack.
  size_t max_depth = 10000;
  /// Keep only this part of the document (nullptr: all of it). Errors are the
  /// same as for a whole read: a malformed document fails however little is kept.
  const JsonShape* shape = nullptr;
};

/// Parses one JSON text (surrounding white space allowed, nothing else after it).
/// Integers that fit in 64 bits read as Int, other numbers as Double.
/// Duplicate keys: the last one wins. Errors name the byte offset.
Result<Value> ParseJson(std::string_view text, const JsonReadOptions& options = {});

/// ParseJson for a text nobody needs afterwards (an answer's body): the text is
/// taken, and the memory of what has been read is given back to the system as
/// reading goes on, so a huge answer is not held twice, as text and as document.
Result<Value> ParseJsonConsuming(std::string&& text, const JsonReadOptions& options = {});

/// The elements of the array a JSON text holds, each a view of its own JSON
/// text, which ParseJson reads to the value a whole read would have there.
/// The text is checked whole first: a malformed one fails with ParseJson's
/// error. nullopt, without a check, when the text does not start with an array.
Result<std::optional<std::vector<std::string_view>>> JsonListElements(std::string_view text,
                                                                      const JsonReadOptions& options = {});

struct JsonWriteOptions {
  /// Spaces per level; 0 writes compact JSON on one line.
  int indent = 0;
  /// Writes <, > and & as \u003c, \u003e, \u0026.
  bool escape_html = false;
  /// Map keys in ascending byte order (as Go writes maps); false keeps insertion order.
  bool sort_keys = true;
  /// How deep the value sits in an enclosing one: its lines are indented as
  /// they would be there (the first line is the caller's).
  size_t depth = 0;
};

/// Receives output in chunks, so huge documents need not be held as one string.
using Sink = io::Writer;

/// Appends the JSON form of `v` to `out` (no trailing line break).
/// Fails only for values JSON cannot hold (NaN, infinities).
Status WriteJson(const Value& v, std::string& out, const JsonWriteOptions& options = {});
/// The same, handed to `sink` in chunks of a few tens of kilobytes.
Status WriteJson(const Value& v, Sink& sink, const JsonWriteOptions& options = {});

/// For a JSON text that holds an array: writes to `sink` what WriteJson would
/// write for ParseJson(text, read), reading and writing one element at a time,
/// so the document is never built whole, and giving the text's pages back to
/// the system as they are done with (the text is empty afterwards). Nothing is
/// written when the text is malformed (ParseJson's error). false, with the
/// text untouched and nothing written, when the text does not start with an array.
Result<bool> WriteJsonListConsuming(std::string& text, const JsonReadOptions& read, Sink& sink,
                                    const JsonWriteOptions& write = {});
/// Convenience: the JSON text, or the error.
Result<std::string> ToJson(const Value& v, const JsonWriteOptions& options = {});

/// Go's float64 text for JSON: shortest round-trip digits, plain integers when
/// integral, exponent form ("1e-7", "1.5e-10", "1e+21") below 1e-6 or from 1e21
/// (encoding/json drops the padding zero of a negative exponent).
void AppendJsonNumber(std::string& out, double d);
/// Shortest round-trip form switching to exponent form when the decimal
/// exponent is below -4 or 6 or more (Go's strconv 'g' with precision -1):
/// "1.234567e+06", "1e-05", "123456". Used for plain text, tables and YAML.
void AppendShortNumber(std::string& out, double d);
/// Appends `s` as a JSON string literal (quotes included).
void AppendJsonString(std::string& out, std::string_view s, bool escape_html);

}  // namespace nv::doc
