/*
 * Relays JSON-RPC requests, one per input line, to the server's /mcp endpoint and writes each
 * answer as one line of output. Serve reads the lines, HandleLine decodes them, and
 * handleMCPRequest posts the request and takes the answer out of the event stream that comes back.
 * A request is finished before the next line is read, so answers keep the order of the requests. A
 * request that fails is logged and the loop goes on; a failure to read the input ends it.
 */
#include "mcp/bridge.hpp"

#include "io/line_reader.hpp"
#include "mcp/sse.hpp"

namespace nv::mcp {

namespace {

constexpr std::string_view kEventStream = "text/event-stream";

// Without data the field stays unset, whereas an empty string, such as an empty response body,
// still sets it.
RPCError Internal(std::string message, std::optional<std::string> data) {
  RPCError e{.Code = kInternalError, .Message = std::move(message)};
  if (data) e.Data = RawJson::String(*data);
  return e;
}

}  // namespace

Status Bridge::Serve(io::Reader& in) {
  log_.Info().Msg("MCP server started...");
  io::LineReader lines(in, kMaxLineBytes);
  long count = 0;
  for (;;) {
    auto line = lines.Next();
    // Two layers to tell apart: a failed result is a read error, while a good result holding no
    // line is the normal end of input.
    if (!line) {
      log_.Info().Msg("Scanner loop exited. Processed " + std::to_string(count) + " requests total");
      log_.Error().Msg("Error reading from stdin: " + line.error().text());
      return Fail(line.error());
    }
    if (!*line) break;
    // Counted ahead of the blank check, so the logged total is of lines read, empty ones included.
    ++count;
    if ((*line)->empty()) continue;
    HandleLine(**line);
  }
  log_.Info().Msg("Scanner loop exited. Processed " + std::to_string(count) + " requests total");
  log_.Info().Msg("MCP server stopped");
  return {};
}

void Bridge::HandleLine(std::string_view line) {
  auto req = DecodeRequest(line);
  if (req) {
    handleMCPRequest(*req);
    return;
  }
  log_.Error().Msg("Failed to parse JSON-RPC request: " + req.error().detail);
  // Nobody can tell which request a broken line was, so the answer's id is
  // null; answering at all keeps a client from waiting forever for it.
  RPCError error{.Code = req.error().code,
                 .Message = req.error().code == kParseError ? "Parse error" : "Invalid Request",
                 .Data = RawJson::String(req.error().detail)};
  // The literal null is an id that is present. Passing no id at all would make sendErrorResponse
  // write nothing.
  sendErrorResponse(RawJson{"null"}, std::move(error));
}

void Bridge::handleMCPRequest(const JSONRPCRequest& req) {
  // The parts were checked as they were read, so encoding cannot fail here.
  auto response = makePostMCPRequest(EncodeRequest(req));
  if (!response) {
    log_.Error().Msg("API request failed: " + response.error().text());
    // For a notification req.ID is unset and this writes nothing, so the log line is the only
    // trace of the failure.
    sendErrorResponse(req.ID, Internal("Internal error", response.error().text()));
    return;
  }
  if (response->status >= 400) {
    log_.Error().Msg("API returned error status: " + std::to_string(response->status));
    sendErrorResponse(req.ID, Internal("API error", response->body));
    return;
  }
  // Placed after the failure checks so that a failed notification is still logged, and before the
  // content type check because a reply to a notification need not be an event stream.
  if (!req.ID) return;  // a notification is never answered

  std::string content_type = response->headers.Get("Content-Type");
  // A substring search, so a value with parameters such as "text/event-stream; charset=utf-8"
  // passes too.
  if (content_type.find(kEventStream) == std::string::npos) {
    log_.Error().Msg("Expected SSE response but got content-type: " + content_type);
    sendErrorResponse(req.ID, Internal("Invalid response type", "Expected text/event-stream but got " + content_type));
    return;
  }
  if (auto data = LastDataLine(response->body)) {
    // The data goes out as the server sent it, without being decoded or checked here.
    writeResponse(*data);
    return;
  }
  log_.Error().Msg("No data in SSE stream");
  sendErrorResponse(req.ID, Internal("No data in SSE stream", std::nullopt));
}

Result<http::Response> Bridge::makePostMCPRequest(std::string body) {
  // Looked up again for each request, not kept from the start.
  std::string server = rt_.config->GetString("server");
  if (server.empty()) return Fail("Server endpoint is not available");

  http::Request req;
  req.method = "POST";
  req.url = server + "/mcp";
  req.headers.Set("Accept", "application/json, text/event-stream");
  // Has to look at the body before the next statement moves it away.
  if (!body.empty()) req.headers.Set("Content-Type", "application/json");
  req.body = std::move(body);
  req.has_body = true;
  // Hooks run last, when the address, headers and body are all in place.
  if (rt_.hooks != nullptr) {
    if (auto it = rt_.hooks->before.find(kPostHookKey); it != rt_.hooks->before.end())
      for (const auto& hook : it->second) hook(kPostHookKey, *rt_.config, req);
  }
  // An HTTP error status still counts as a response here. The caller checks for 400 and above.
  auto response = rt_.client->Do(req);
  if (!response) return Fail(response.error().Wrap("Request failed"));
  return response;
}

void Bridge::sendErrorResponse(const std::optional<RawJson>& id, RPCError error) {
  if (!id) return;
  writeResponse(EncodeResponse(JSONRPCResponse{.ID = id, .Error = std::move(error)}));
}

// The newline marks the end of a message, so the line must not contain one. The flush sends the
// answer on at once, as the client may be waiting for it before it writes again.
void Bridge::writeResponse(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  rt_.streams->out->Write(text);
  rt_.streams->out->Flush();
}

}  // namespace nv::mcp
