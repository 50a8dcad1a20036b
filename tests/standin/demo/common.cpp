/*
 * Turns a request into checked values, and values back into answers, for the route handlers of the
 * demo service. Bodies are read through ObjectOf and single fields through StringField, on which
 * RequiredString and OneOf build. Each of these gives either the value or a finished error answer,
 * so a handler returns error() at once and the first failed check decides the status. Error
 * answers are themselves built with Json, which gives them the same content type as a success.
 */
#include "standin/demo/common.hpp"

#include <algorithm>

#include "doc/json.hpp"

namespace nv::standin::demo {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, which lets Decode test
// and convert with one function.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present and valid, otherwise the '%' is copied as it stands: "%2F"
    // becomes 2 * 16 + 15 = 47, a slash, while "%2" and "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      // Steps over the digits so that the output is not decoded again: "%2541" gives "%41", not
      // "A".
      i += 2;
    } else if (s[i] == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::expected<doc::Map, Answer> ObjectOf(std::string_view text) {
  // Tested before parsing, so that a blank body is reported as missing and not as broken JSON.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::unexpected(Error(400, "request body is required"));
  auto parsed = doc::ParseJson(text);
  if (!parsed) return std::unexpected(Error(400, "request body is not valid JSON: " + parsed.error().text()));
  if (!parsed->is_map()) return std::unexpected(Error(422, "request body must be a JSON object"));
  return std::move(parsed->as_map());
}

}  // namespace

const std::string& Call::Param(const std::string& name) const {
  // The result is a reference, so a miss needs an object that outlives the call.
  static const std::string none;
  auto it = params.find(name);
  return it == params.end() ? none : it->second;
}

std::string Call::Query(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

Answer Json(int status, const doc::Value& v) {
  auto text = doc::ToJson(v);
  // A value that can't be written as JSON is answered as null under the same status.
  return Answer{status, "application/json", text ? *text + "\n" : "null\n", {}};
}

Answer NoContent() { return Answer{204, "", "", {}}; }

Answer Error(int status, std::string_view message) {
  return Json(status, doc::Value(doc::Map{{"code", status}, {"message", message}}));
}

Answer NotFound(std::string_view what) { return Error(404, std::string(what) + " not found"); }

std::expected<doc::Map, Answer> BodyObject(const Call& call) { return ObjectOf(call.request.body); }

std::expected<doc::Map, Answer> PayloadObject(const Call& call) {
  for (const FormPart& part : call.request.parts)
    if (part.name == "payload") return ObjectOf(part.content);
  // The plain body counts only when the request has no parts at all. With neither, the result is
  // an empty object, where BodyObject would answer 400.
  if (call.request.parts.empty() && !call.request.body.empty()) return ObjectOf(call.request.body);
  return doc::Map{};
}

std::expected<std::string, Answer> StringField(const doc::Map& body, std::string_view key) {
  const doc::Value* v = body.find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return std::unexpected(Error(422, std::string(key) + " must be a string"));
  return std::string(v->as_string());
}

std::expected<std::string, Answer> RequiredString(const doc::Map& body, std::string_view key) {
  auto value = StringField(body, key);
  if (!value) return value;
  // Blank text is refused, but a good value is returned untrimmed: " web " keeps its spaces.
  if (value->find_first_not_of(" \t\r\n") == std::string::npos)
    return std::unexpected(Error(422, std::string(key) + " is required"));
  return value;
}

std::expected<std::string, Answer> OneOf(const doc::Map& body, std::string_view key,
                                         std::span<const std::string_view> allowed, std::string_view fallback) {
  auto value = StringField(body, key);
  if (!value) return value;
  // An empty string counts as absent here, so it gives the fallback instead of an error.
  if (value->empty()) return std::string(fallback);
  if (std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return value;
  std::string list;
  for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  return std::unexpected(Error(422, std::string(key) + " must be one of " + list + ", not \"" + *value + "\""));
}

std::string Text(const doc::Value& v, std::string_view key) {
  const doc::Value* member = v.find(key);
  // Unlike StringField, a member of another type reads as "" without an error, so this suits
  // stored values more than input that needs checking.
  return member != nullptr && member->is_string() ? std::string(member->as_string()) : std::string();
}

std::string PercentDecode(std::string_view s) { return Decode(s, false); }

std::multimap<std::string, std::string> ParseQuery(std::string_view query) {
  std::multimap<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // The pair is split before it is decoded, so escaped separators stay part of the value:
    // "a=1%262" gives "1&2". Only the first '=' splits, and a name without one gets an empty
    // value.
    out.emplace(Decode(pair.substr(0, eq), true),
                eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1), true));
  }
  return out;
}

std::vector<doc::Value>::iterator FindBy(std::vector<doc::Value>& list, std::string_view key, std::string_view value) {
  // Takes the first match. An element without the key reads as "", so a search for "" can find it.
  return std::find_if(list.begin(), list.end(), [&](const doc::Value& v) { return Text(v, key) == value; });
}

}  // namespace nv::standin::demo
