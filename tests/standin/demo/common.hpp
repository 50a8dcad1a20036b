// What every piece of the demo service shares: a call as its routes see it,
// the answers the real service gives (JSON, its error body), and the checks of
// a request body that decide between a success, 400 and 422.
#pragma once

#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"
#include "standin/server.hpp"

namespace nv::standin::demo {

struct Store;

/// One request, with the placeholders of the route's template filled in
/// (percent escapes decoded) and the query split into its parameters.
struct Call {
  const Recorded& request;
  std::map<std::string, std::string> params;
  std::multimap<std::string, std::string> query;

  const std::string& Param(const std::string& name) const;
  /// The first value of a query parameter, or "".
  std::string Query(const std::string& name) const;
};

using RouteHandler = std::function<Answer(Store&, const Call&)>;

/// Which server of the service a route belongs to: the API under /v1, or the
/// observability server at its root (its paths start with /orgs/{org}).
enum class Base { Api, Observability };

struct Route {
  std::string method;
  Base base;
  std::string path;  // template, "{name}" for one path segment
  RouteHandler handler;
};
using Routes = std::vector<Route>;

// ---- Answers ----------------------------------------------------------------

Answer Json(int status, const doc::Value& v);
/// 204 without a body: what the service answers a deletion.
Answer NoContent();
/// The service's error body, {"code": status, "message": message}.
Answer Error(int status, std::string_view message);
/// 404 "<what> not found".
Answer NotFound(std::string_view what);

// ---- Request bodies -----------------------------------------------------------

/// The JSON object a call sent: 400 when the body is missing or not JSON, 422
/// when it is JSON but not an object.
std::expected<doc::Map, Answer> BodyObject(const Call& call);
/// The multipart request's "payload" part read as BodyObject does (an empty
/// object when the form has no payload part).
std::expected<doc::Map, Answer> PayloadObject(const Call& call);

/// A string member: "" when absent or null; the 422 answer when of another type.
std::expected<std::string, Answer> StringField(const doc::Map& body, std::string_view key);
/// A string member that must be present and not blank.
std::expected<std::string, Answer> RequiredString(const doc::Map& body, std::string_view key);
/// A string member that must be one of `allowed` (or absent: then `fallback`).
std::expected<std::string, Answer> OneOf(const doc::Map& body, std::string_view key,
                                         std::span<const std::string_view> allowed, std::string_view fallback);
inline std::expected<std::string, Answer> OneOf(const doc::Map& body, std::string_view key,
                                                std::initializer_list<std::string_view> allowed,
                                                std::string_view fallback) {
  return OneOf(body, key, std::span<const std::string_view>(allowed.begin(), allowed.size()), fallback);
}
// ---- Values -------------------------------------------------------------------

/// The string member `key` of a map, or "".
std::string Text(const doc::Value& v, std::string_view key);
/// `s` with percent escapes decoded ('+' kept: path segments are not forms).
std::string PercentDecode(std::string_view s);
/// Splits "a=1&b=2" into decoded parameters ('+' as a space, as forms write it).
std::multimap<std::string, std::string> ParseQuery(std::string_view query);

/// The element of `list` whose `key` member equals `value`; end() when none.
std::vector<doc::Value>::iterator FindBy(std::vector<doc::Value>& list, std::string_view key, std::string_view value);

}  // namespace nv::standin::demo
