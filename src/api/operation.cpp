/*
 * Turns one catalogue entry and its arguments into an HTTP exchange and a decoded result.
 * CallOperation runs the steps in a fixed order: BuildUrl fills the path and reports how many
 * arguments it used, BuildQuery carries on from that count, AttachBody adds the payload, and the
 * before hooks see the request last. The reply is classified before its result is decoded. A good
 * answer then goes one of three ways: streamed to standard output, printed as a list by the
 * formatter, or decoded by content type and passed through the after hooks.
 */
#include "api/operation.hpp"

#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "errors/classify.hpp"
#include "http/escape.hpp"

namespace nv::api {

namespace {

std::string AppName(const Runtime& rt) { return rt.config->GetString("app-name"); }

Error UsageError(std::string_view op, Error cause) {
  CLIError rec;
  rec.Kind = ErrKind::Usage;
  rec.Op = std::string(op);
  rec.Cause = std::move(cause);
  return FromRecord(std::move(rec));
}

/// Replaces the first "{...}" placeholder named `name` in `url`.
void FillPlaceholder(std::string& url, std::string_view placeholder, std::string_view value) {
  // The value is escaped before it goes in, so a slash inside an argument cannot add a path
  // segment. Without a match the URL stays as it was.
  size_t at = url.find(placeholder);
  if (at != std::string::npos) url.replace(at, placeholder.size(), http::PathEscape(value));
}

// used_args tells the caller where the query arguments begin. For "/orgs/{org}/clusters/{id}" with
// the single argument "c1", {org} is skipped, {id} becomes "c1" and used_args ends at 1.
Result<std::string> BuildUrl(const Runtime& rt, const Operation& op, const std::vector<std::string>& args,
                             size_t& used_args) {
  std::string base;
  if (op.base == Base::Api) {
    base = rt.config->GetString("server");
    // The built-in server list has one entry; any other index falls back to it too.
    if (base.empty()) base = std::string(kBuiltinApiServer);
  } else {
    base = rt.config->GetString("observability-server");
    if (base.empty()) base = std::string(kBuiltinObservabilityServer);
  }
  std::string url = base + std::string(op.path);
  // Path placeholders other than {org} take the positional arguments in order.
  std::string_view path = op.path;
  used_args = 0;
  // The scan walks op.path rather than url, because each replacement changes the length of url and
  // would shift the offsets.
  for (size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
    size_t close = path.find('}', open);
    std::string_view placeholder = path.substr(open, close - open + 1);
    if (placeholder == "{org}") continue;
    if (used_args < args.size()) FillPlaceholder(url, placeholder, args[used_args]);
    // Counted even when the argument is missing, so the positions of the query arguments depend on
    // the path alone and not on how many arguments were given.
    ++used_args;
  }
  if (path.find("{org}") != std::string_view::npos) {
    // An unset organization_id callback is treated like a profile without an id. Only paths that
    // name {org} can fail here; other operations run without an organisation.
    std::optional<std::string> org = rt.organization_id ? rt.organization_id() : std::nullopt;
    if (!org)
      return Fail(UsageError(op.name, Error::New("the active profile has no organization_id; add a profile with "
                                                 "norvane auth add-profile")));
    FillPlaceholder(url, "{org}", *org);
  }
  return url;
}

std::string BuildQuery(const Operation& op, const std::vector<std::string>& args, size_t first_query_arg,
                       const config::Store& params) {
  std::string query;
  auto add = [&](std::string_view name, std::string_view value) {
    if (!query.empty()) query.push_back('&');
    query += http::QueryEscape(name);
    query.push_back('=');
    query += http::QueryEscape(value);
  };
  // Names in arg_query pair up with the arguments left over from the path. With first_query_arg 1,
  // arg_query[0] takes args[1]. A missing argument is still sent, as a name with an empty value,
  // unlike the flags below, which are left out when empty.
  for (size_t i = 0; i < op.arg_query.size(); ++i) {
    size_t arg = first_query_arg + i;
    add(op.arg_query[i], arg < args.size() ? std::string_view(args[arg]) : std::string_view());
  }
  for (const FlagSpec& flag : op.flags) {
    // Flags that are not meant for the query belong to the request body, which the caller has
    // assembled before this point.
    if (!flag.to_query) continue;
    std::string value = params.GetString(flag.flag);
    if (!value.empty()) add(flag.target, value);
  }
  return query;
}

Status AttachBody(const Operation& op, http::Request& req, std::string_view body,
                  const std::vector<http::FormUpload>& uploads) {
  if (op.body == BodyKind::Json) {
    // With no text, neither the header nor has_body is set, so the request goes out without a JSON
    // body.
    if (body.empty()) return {};
    req.headers.Set("Content-Type", "application/json");
    req.body = std::string(body);
    req.has_body = true;
  } else if (op.body == BodyKind::Multipart) {
    if (body.empty() && uploads.empty()) return {};
    std::vector<std::pair<std::string, std::string>> fields;
    // The JSON text travels as the form field "payload" beside the files. Either part may be
    // absent, but not both.
    if (!body.empty()) fields.emplace_back("payload", std::string(body));
    auto form = http::BuildMultipart(fields, uploads);
    if (!form) return Fail(Wrap(op.name, ErrKind::Usage, form.error()));
    // The content type has to come from the same BuildMultipart result as the body, since it names
    // the boundary that separates the parts.
    req.headers.Set("Content-Type", form->second);
    req.body = std::move(form->first);
    req.has_body = true;
  }
  return {};
}

}  // namespace

namespace {

// The content types a body is read as JSON for.
bool IsJsonType(std::string_view content_type) {
  // A substring match, so types with a suffix such as "application/problem+json" count as JSON
  // too.
  return content_type.find("json") != std::string_view::npos ||
         content_type.find("javascript") != std::string_view::npos;
}

// Decodes by content type; `parse_json` reads a JSON body (whole, pruned or consuming).
template <class ParseJsonFn>
Status Unmarshal(const http::Headers& headers, std::string_view body, Shape shape, std::optional<doc::Value>& target,
                 ParseJsonFn parse_json) {
  // Tested before the content type, so an empty answer succeeds whatever its headers say, and
  // target is left untouched.
  if (body.empty()) return {};
  std::string content_type = headers.Get("Content-Type");
  Result<doc::Value> decoded = Fail("");
  if (IsJsonType(content_type)) {
    decoded = parse_json();
  } else if (content_type.find("yaml") != std::string::npos) {
    decoded = doc::ParseYaml(body);
  } else {
    return Fail("Not sure how to unmarshal " + content_type);
  }
  if (!decoded) return Fail(decoded.error());
  // Null is let through for an object shape: a body of "null" decodes to a null value, while a
  // list or a string is refused.
  if (shape == Shape::Object && !decoded->is_map() && !decoded->is_null())
    return Fail("cannot unmarshal " + std::string(doc::Value::KindName(decoded->kind())) +
                " into a map of string to value");
  target = std::move(*decoded);
  return {};
}

}  // namespace

Status unmarshalBody(const http::Headers& headers, std::string_view body, Shape shape,
                     std::optional<doc::Value>& target, const doc::JsonShape* keep) {
  doc::JsonReadOptions options;
  options.shape = keep;
  return Unmarshal(headers, body, shape, target, [&] { return doc::ParseJson(body, options); });
}

Status unmarshalBody(const http::Headers& headers, std::string&& body, Shape shape,
                     std::optional<doc::Value>& target, const doc::JsonShape* keep) {
  doc::JsonReadOptions options;
  options.shape = keep;
  // The local string owns the bytes that Unmarshal views. Only the JSON branch calls the lambda
  // that moves them away, after the emptiness test; the YAML branch still reads them in place.
  std::string taken = std::move(body);
  return Unmarshal(headers, taken, shape, target, [&] { return doc::ParseJsonConsuming(std::move(taken), options); });
}

std::optional<doc::Value> HandleAfter(const Hooks& hooks, std::string_view key, const config::Store& params,
                                      const http::Response& response, std::optional<doc::Value> result) {
  auto it = hooks.after.find(key);
  if (it == hooks.after.end()) return result;
  // Each hook receives the previous result by move, so one that returns nullopt leaves the next
  // hook, or the caller, without a result.
  for (const auto& hook : it->second) result = hook(key, params, response, std::move(result));
  return result;
}

Result<OperationResult> CallOperation(const Runtime& rt, const Operation& op, const std::vector<std::string>& args,
                                      const config::Store& params, std::string_view body,
                                      const std::vector<http::FormUpload>& uploads, const doc::JsonShape* keep,
                                      bool print_lists) {
  const std::string_view key = op.key;
  size_t path_args = 0;
  auto url = BuildUrl(rt, op, args, path_args);
  if (!url) return Fail(url.error());

  http::Request req;
  req.method = std::string(op.method);
  req.url = *url;
  if (std::string query = BuildQuery(op, args, path_args, params); !query.empty()) req.url += "?" + query;
  if (auto st = AttachBody(op, req, body, uploads); !st) return Fail(st.error());

  // These hooks run once the URL, query and body are complete and may change any of them, as they
  // get the request by reference. An argument or body error returns earlier, before any hook has
  // run.
  if (rt.hooks != nullptr) {
    if (auto it = rt.hooks->before.find(key); it != rt.hooks->before.end())
      for (const auto& hook : it->second) hook(key, params, req);
  }

  // Has to be set before the exchange, because the client writes the body to the sink while it
  // arrives.
  if (op.shape == Shape::Raw) req.body_sink = rt.streams->out;
  auto response = rt.client->Do(req);
  const std::string app = AppName(rt);
  // A failed exchange has no answer to judge, so Classify gets a null answer and the transport
  // error. Below, it gets the answer and no error, and an empty return means the operation may go
  // on.
  if (!response) return Fail(*Classify(op.name, nullptr, response.error(), app));
  HttpAnswer answer = AnswerOf(*response);
  if (auto err = Classify(op.name, &answer, std::nullopt, app)) return Fail(*err);

  OperationResult out;
  if (op.shape == Shape::Raw) {
    // The body went straight to standard output as it arrived.
    rt.streams->out->Flush();
    out.response = std::move(*response);
    return out;
  }
  // After-response hooks get the whole result and the body; otherwise the body is
  // handed to the reader, which gives its memory back as it reads.
  const bool hooked = rt.hooks != nullptr && rt.hooks->after.contains(key);
  // An object-shaped operation refuses a list, which only the whole read reports.
  if (print_lists && !hooked && keep == nullptr && op.shape != Shape::Object && rt.formatter != nullptr &&
      !response->body.empty() && IsJsonType(response->headers.Get("Content-Type"))) {
    // False means the formatter did not print the list; control then falls through to the ordinary
    // decoding of the same body.
    auto printed = rt.formatter->FormatJsonList(response->body);
    if (!printed) return Fail(Wrap(op.name, ErrKind::Protocol, printed.error()));
    if (*printed) {
      out.printed = true;
      out.response = std::move(*response);
      return out;
    }
  }
  // With hooks present the body is passed as a view, so it is still there for them to read, and
  // keep is dropped because they expect the full result. Otherwise the body is moved into the
  // consuming overload.
  Status decoded = hooked ? unmarshalBody(response->headers, response->body, op.shape, out.result)
                          : unmarshalBody(response->headers, std::move(response->body), op.shape, out.result, keep);
  if (!decoded) return Fail(Wrap(op.name, ErrKind::Protocol, decoded.error()));
  if (op.shape == Shape::Object && !out.result) out.result = doc::Value();  // an empty body is a null map
  // Must come before the body is released below, since the hooks are given the response along with
  // the result.
  if (rt.hooks != nullptr) out.result = HandleAfter(*rt.hooks, key, params, *response, std::move(out.result));
  std::string().swap(response->body);  // decoded: its memory goes back before printing
  out.response = std::move(*response);
  return out;
}

Result<OperationResult> OpenapiDescribeClusters(const Runtime& rt, const std::string& cluster_id,
                                                const config::Store& params) {
  // The key must exist in the catalogue: the pointer from FindOperation is dereferenced directly.
  // The same holds for the call below.
  return CallOperation(rt, *FindOperation("describe-clusters"), {cluster_id}, params);
}

Result<OperationResult> OpenapiGetJoinInformation(const Runtime& rt, const std::string& cluster_id,
                                                  const config::Store& params) {
  return CallOperation(rt, *FindOperation("get-join-information"), {cluster_id}, params);
}

}  // namespace nv::api
