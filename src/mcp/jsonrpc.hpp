// JSON-RPC 2.0 messages as the bridge sees them. The bridge knows no MCP
// method: it decodes just enough of a line to re-encode it for the API and to
// address its own error answers, and it never reinterprets the parts it
// carries. `id` and `params` are kept as the client's JSON text (white space
// dropped): a client matches answers to requests by id, so an id such as
// 9007199254740993 must come back digit for digit, which a trip through a
// double would not do.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::mcp {

/// A JSON value kept as compact JSON text.
struct RawJson {
  std::string text;
  /// The JSON string literal of `s`, escaped as Go's encoder does (<, >, & as \u003c...).
  static RawJson String(std::string_view s);
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

struct JSONRPCRequest {
  std::string JSONRPC;
  /// Absent for a notification (no "id", or "id": null).
  std::optional<RawJson> ID;
  std::string Method;
  std::optional<RawJson> Params;
};

struct RPCError {
  int Code = 0;
  std::string Message;
  std::optional<RawJson> Data;
};

struct JSONRPCResponse {
  std::string JSONRPC = "2.0";
  std::optional<RawJson> ID;
  std::optional<RawJson> Result;
  std::optional<RPCError> Error;
};

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kInternalError = -32603;

/// Why a line is not a request: not JSON at all (kParseError), or JSON of the
/// wrong shape (kInvalidRequest). `detail` says what is wrong.
struct DecodeFailure {
  int code = kParseError;
  std::string detail;
};

/// Decodes one input line. Members other than jsonrpc, id, method and params
/// are dropped; "jsonrpc" and "method" must be strings (null reads as empty).
std::expected<JSONRPCRequest, DecodeFailure> DecodeRequest(std::string_view line);

/// Compact JSON in the record's member order; absent id and params left out.
std::string EncodeRequest(const JSONRPCRequest& req);
/// Compact JSON in the record's member order; absent members left out.
std::string EncodeResponse(const JSONRPCResponse& resp);

/// `json` (a well-formed JSON text) without white space between tokens. Tokens
/// keep their text, except that strings get Go's HTML-safe escapes (<, >, &,
/// U+2028, U+2029), as Go's encoder writes raw JSON it embeds.
std::string CompactJson(std::string_view json);

}  // namespace nv::mcp
