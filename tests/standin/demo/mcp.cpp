// The API's MCP endpoint (Streamable HTTP): one JSON-RPC message per POST,
// each request answered as an event stream whose last event is the result, a
// notification with 202 and no body. A few tools read the demo's data.
#include "doc/json.hpp"
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// The error codes JSON-RPC 2.0 defines. Mcp sends the first two as plain JSON with status 400,
// while the other two travel in an event stream with status 200.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The blank line at the end completes the event; without it a client would not dispatch the
// message.
Answer Event(const Value& message) {
  auto text = doc::ToJson(message);
  return Answer{200, "text/event-stream", "event: message\ndata: " + (text ? *text : std::string("null")) + "\n\n", {}};
}

// The id is repeated as it came, since that is how the client matches the answer to its request.
Answer Result(const Value& id, Value result) {
  return Event(Value(Map{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

Answer RpcError(const Value& id, int code, std::string_view message) {
  return Event(Value(Map{{"jsonrpc", "2.0"}, {"id", id}, {"error", Value(Map{{"code", code}, {"message", message}})}}));
}

// Builds the JSON Schema of a tool's arguments. Names in `required` should also stand in
// `properties`; a tool without arguments passes both empty.
Value Schema(Map properties, doc::List required) {
  return Value(Map{{"type", "object"}, {"properties", Value(std::move(properties))}, {"required", Value(std::move(required))}});
}

// The names must equal those CallTool compares with, because a tool that is only listed here would
// be answered as unknown.
Value Tools() {
  Value id_property(Map{{"type", "string"}, {"description", "The cluster's id."}});
  return Value(doc::List{
      Value(Map{{"name", "list_clusters"},
                {"description", "List the organization's Kubernetes clusters with region, tier, version and status."},
                {"inputSchema", Schema(Map{}, doc::List{})}}),
      Value(Map{{"name", "describe_cluster"},
                {"description", "Show one cluster: its settings, fleets, version and API endpoint."},
                {"inputSchema", Schema(Map{{"cluster_id", id_property}}, doc::List{Value("cluster_id")})}}),
      Value(Map{{"name", "list_tickets"},
                {"description", "List the organization's support tickets with their status."},
                {"inputSchema", Schema(Map{}, doc::List{})}}),
  });
}

// The value is put in as a string of JSON text, not as a nested object. `is_error` marks a tool
// that ran and failed, which is still a result for JSON-RPC.
Value TextContent(const Value& v, bool is_error) {
  auto text = doc::ToJson(v);
  return Value(Map{{"content", Value(doc::List{Value(Map{{"type", "text"}, {"text", text ? *text : ""}})})},
                   {"isError", is_error}});
}

// A tool's answer: the API's own answer to the matching call, as text.
Answer CallTool(Store& s, const Value& id, const Value* params) {
  // A missing params gives a null name, so once this test has passed, `params` can be dereferenced
  // below.
  const Value* name = params != nullptr ? params->find("name") : nullptr;
  if (name == nullptr || !name->is_string()) return RpcError(id, kInvalidParams, "params.name must be a tool name");
  const Value* arguments = params->find("arguments");
  std::string tool(name->as_string());
  if (tool == "list_clusters") {
    doc::List out;
    for (const Value& c : s.clusters) out.push_back(c);
    return Result(id, TextContent(Value(std::move(out)), false));
  }
  if (tool == "list_tickets") {
    doc::List out;
    // Tickets are cut down to three members, so the rest of a ticket does not reach the client.
    for (const Value& t : s.tickets)
      out.push_back(Value(Map{{"id", Text(t, "id")}, {"category", Text(t, "category")}, {"status", Text(t, "status")}}));
    return Result(id, TextContent(Value(std::move(out)), false));
  }
  if (tool == "describe_cluster") {
    // Missing arguments and an id that is absent or not a string all end as "", and so as invalid
    // params.
    const std::string cluster_id = arguments != nullptr ? Text(*arguments, "cluster_id") : "";
    if (cluster_id.empty()) return RpcError(id, kInvalidParams, "arguments.cluster_id is required");
    auto it = FindBy(s.clusters, "id", cluster_id);
    // An unknown id is reported inside a result with isError set, where the caller of the tool can
    // read it, while a missing one is a protocol error.
    if (it == s.clusters.end())
      return Result(id, TextContent(Value(Map{{"code", 404}, {"message", "cluster not found"}}), true));
    return Result(id, TextContent(*it, false));
  }
  return RpcError(id, kInvalidParams, "Unknown tool: " + tool);
}

Answer Mcp(Store& s, const Call& call) {
  doc::JsonReadOptions keep_ids;
  keep_ids.keep_number_text = true;  // an id comes back digit for digit
  auto parsed = doc::ParseJson(call.request.body, keep_ids);
  // The id can't be known when the text does not parse, so it is answered as null.
  if (!parsed) return Json(400, Value(Map{{"jsonrpc", "2.0"}, {"id", nullptr},
                                          {"error", Value(Map{{"code", kParseError}, {"message", "Parse error"}})}}));
  // These pointers reach into `parsed`, which has to live until the answer is built.
  const Value* id = parsed->find("id");
  const Value* method = parsed->find("method");
  // An array is refused here as well, so several messages can't be sent in one batch.
  if (!parsed->is_map() || method == nullptr || !method->is_string())
    return Json(400, Value(Map{{"jsonrpc", "2.0"}, {"id", id != nullptr ? *id : Value()},
                               {"error", Value(Map{{"code", kInvalidRequest}, {"message", "Invalid Request"}})}}));
  // Comes after the validity check, so a malformed message without an id still gets its 400. A
  // valid one is accepted and not run, even if it names "tools/call".
  if (id == nullptr || id->is_null()) return Answer{202, "", "", {}};  // a notification is never answered
  const Value* params = parsed->find("params");
  const std::string_view name = method->as_string();
  if (name == "initialize") {
    // The client's protocol version is repeated without being compared with a list; the fixed one
    // serves when none was sent as a string.
    const Value* asked = params != nullptr ? params->find("protocolVersion") : nullptr;
    return Result(*id, Value(Map{{"protocolVersion", asked != nullptr && asked->is_string() ? *asked : Value("2025-03-26")},
                                 {"capabilities", Value(Map{{"tools", Value(Map{{"listChanged", false}})}})},
                                 {"serverInfo", Value(Map{{"name", "norvane-demo"}, {"version", "1.0.0"}})},
                                 {"instructions", "Read-only tools over the demo organisation's clusters and tickets."}}));
  }
  if (name == "ping") return Result(*id, Value::EmptyMap());
  if (name == "tools/list") return Result(*id, Value(Map{{"tools", Tools()}}));
  // `params` may be null here, which CallTool handles itself.
  if (name == "tools/call") return CallTool(s, *id, params);
  return RpcError(*id, kMethodNotFound, "Method not found: " + std::string(name));
}

}  // namespace

// One route serves all methods, told apart by the message. Nothing is remembered between posts, so
// a tool can be called without an "initialize" before it.
void AddMcpRoutes(Routes& routes) { routes.push_back({"POST", Base::Api, "/mcp", Mcp}); }

}  // namespace nv::standin::demo
