// The MCP bridge: JSON-RPC lines from a local client on standard input, each
// posted to the API's MCP endpoint, the answer taken out of the event stream
// and written to standard output as one line. One message at a time, in order.
#pragma once

#include <cstddef>
#include <string>

#include "api/runtime.hpp"
#include "result/error.hpp"
#include "http/client.hpp"
#include "io/reader.hpp"
#include "mcp/jsonrpc.hpp"
#include "output/logger.hpp"

namespace nv::mcp {

/// The longest request line the bridge takes, its line feed included.
inline constexpr size_t kMaxLineBytes = 1 << 20;

/// Hook key of the bridge's requests in the operation hook table.
inline constexpr std::string_view kPostHookKey = "post-mcp";

class Bridge {
 public:
  /// Posts through `rt.client` to `rt.config`'s server + "/mcp", runs `rt.hooks`,
  /// writes answers to standard output; `log` carries the bridge's own log lines.
  Bridge(const api::Runtime& rt, const output::Logger& log) : rt_(rt), log_(log) {}

  /// Serves `in` to its end. Only a failure to read it is an error.
  Status Serve(io::Reader& in);

  /// Posts one request and writes its answer (nothing for a notification).
  void handleMCPRequest(const JSONRPCRequest& req);

 private:
  void HandleLine(std::string_view line);
  Result<http::Response> makePostMCPRequest(std::string body);
  /// An error answer for `id`; nothing when there is no id.
  void sendErrorResponse(const std::optional<RawJson>& id, RPCError error);
  void writeResponse(std::string_view line);

  const api::Runtime& rt_;
  const output::Logger& log_;
};

}  // namespace nv::mcp
