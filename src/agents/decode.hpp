// Reading the JSON an agent's command prints: the few members the providers
// use, with the wrong kind of value being a decoding error as in a typed decoder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::agents {

/// The command's output as a JSON list.
Result<doc::List> DecodeList(std::string_view output);
/// The command's output as a JSON object.
Result<doc::Map> DecodeObject(std::string_view output);

/// Member `key` of `m` as text; absent or null is empty, another kind an error.
Result<std::string> StringMember(const doc::Map& m, std::string_view key);
/// Member `key` of `m` as a boolean; absent or null is false, another kind an error.
Result<bool> BoolMember(const doc::Map& m, std::string_view key);
/// `v` as an object, or an error naming what it is.
Result<const doc::Map*> AsObject(const doc::Value& v);

}  // namespace nv::agents

namespace nv::agents {

/// The text and boolean members of one object of an agent's list, by name.
struct Record {
  std::vector<std::string> text;
  std::vector<bool> flags;
};

/// Every element of `list` as a Record of the members `texts` and `bools` (in
/// that order); an element that is no object, or a member of the wrong kind, fails.
Result<std::vector<Record>> DecodeRecords(const doc::List& list, const std::vector<std::string_view>& texts,
                                          const std::vector<std::string_view>& bools);

}  // namespace nv::agents
