/*
 * Turns command output into lists and objects and picks typed members out of them. DecodeList and
 * DecodeObject parse the text; DecodeRecords then runs AsObject, StringMember and BoolMember over
 * each element and stops at the first error. Missing and null values become empty ones, while a
 * value of the wrong kind is an error that names the kind found.
 */
#include "agents/decode.hpp"

#include <utility>

#include "doc/json.hpp"

namespace nv::agents {
namespace {

std::string KindText(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Null: return "null";
    case doc::Kind::Bool: return "bool";
    case doc::Kind::Int:
    case doc::Kind::Double:
    case doc::Kind::Number: return "number";
    case doc::Kind::String: return "string";
    case doc::Kind::List: return "array";
    case doc::Kind::Map: return "object";
  }
  return "value";
}

}  // namespace

Result<doc::List> DecodeList(std::string_view output) {
  auto v = doc::ParseJson(output);
  if (!v) return std::unexpected(v.error());
  // A bare `null` counts as an empty list, so a command that prints it reports no entries rather
  // than a failure.
  if (v->is_null()) return doc::List{};
  if (!v->is_list()) return Fail("cannot unmarshal " + KindText(*v) + " into an array");
  return v->as_list();
}

Result<doc::Map> DecodeObject(std::string_view output) {
  auto v = doc::ParseJson(output);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return doc::Map{};
  if (!v->is_map()) return Fail("cannot unmarshal " + KindText(*v) + " into an object");
  // The parsed value is local, so its map can be moved out instead of copied.
  return std::move(v->as_map());
}

Result<std::string> StringMember(const doc::Map& m, std::string_view key) {
  const doc::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return Fail("cannot unmarshal " + KindText(*v) + " into field " + std::string(key) + " of type string");
  return std::string(v->as_string());
}

Result<bool> BoolMember(const doc::Map& m, std::string_view key) {
  const doc::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return false;
  if (!v->is_bool()) return Fail("cannot unmarshal " + KindText(*v) + " into field " + std::string(key) + " of type bool");
  return v->as_bool();
}

// The pointer refers into `v` and is valid only as long as `v` is. Unlike the members, null is
// refused here.
Result<const doc::Map*> AsObject(const doc::Value& v) {
  if (!v.is_map()) return Fail("cannot unmarshal " + KindText(v) + " into an object");
  return &v.as_map();
}

}  // namespace nv::agents

namespace nv::agents {

// Values are stored by position, with a slot for absent members too: texts {"name", "source"} on
// {"name": "x"} give text {"x", ""}. Callers can therefore index without checking sizes. One bad
// element discards the records already read.
Result<std::vector<Record>> DecodeRecords(const doc::List& list, const std::vector<std::string_view>& texts,
                                          const std::vector<std::string_view>& bools) {
  std::vector<Record> records;
  for (const doc::Value& element : list) {
    auto object = AsObject(element);
    if (!object) return std::unexpected(object.error());
    Record r;
    for (std::string_view key : texts) {
      auto v = StringMember(**object, key);
      if (!v) return std::unexpected(v.error());
      r.text.push_back(std::move(*v));
    }
    for (std::string_view key : bools) {
      auto v = BoolMember(**object, key);
      if (!v) return std::unexpected(v.error());
      r.flags.push_back(*v);
    }
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace nv::agents
