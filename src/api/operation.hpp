// One executor for every catalogue entry: URL, query, body, hooks, the
// exchange, classification, decoding by content type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/catalogue.hpp"
#include "api/runtime.hpp"
#include "http/multipart.hpp"

namespace nv::api {

struct OperationResult {
  std::optional<http::Response> response;
  /// Absent when the operation has no result (empty body of an any-shaped
  /// operation, a raw answer); a null value for an object-shaped empty body.
  std::optional<doc::Value> result;
  /// The answer went to the formatter as it was read (see CallOperation's
  /// `print_lists`); `result` is then absent.
  bool printed = false;
};

/// Runs `op` with its positional arguments, the parameter store its query flags are
/// read from, the body text and the uploads. Every error is a classified CLIError.
/// `keep`: the part of the result the caller will look at (see unmarshalBody);
/// ignored when after-response hooks of the operation want the whole result.
/// `print_lists`: a JSON list answer goes to the runtime's formatter as it is
/// read (FormatJsonList) when the whole of it is wanted and no hook wants it.
Result<OperationResult> CallOperation(const Runtime& rt, const Operation& op, const std::vector<std::string>& args,
                                      const config::Store& params, std::string_view body = {},
                                      const std::vector<http::FormUpload>& uploads = {},
                                      const doc::JsonShape* keep = nullptr, bool print_lists = false);

/// Decodes a body by its content type into the operation's shape; of a JSON
/// body only the part `keep` names is built (nullptr: all of it).
Status unmarshalBody(const http::Headers& headers, std::string_view body, Shape shape,
                     std::optional<doc::Value>& target, const doc::JsonShape* keep = nullptr);
/// The same for a body nobody reads afterwards: it is taken, and a large JSON body's
/// memory goes back to the system while it is read.
Status unmarshalBody(const http::Headers& headers, std::string&& body, Shape shape,
                     std::optional<doc::Value>& target, const doc::JsonShape* keep = nullptr);

/// Runs the after-response hooks of `key` in order, each on the previous one's result.
std::optional<doc::Value> HandleAfter(const Hooks& hooks, std::string_view key, const config::Store& params,
                                      const http::Response& response, std::optional<doc::Value> result);

/// The operations the hand-written commands call directly.
Result<OperationResult> OpenapiDescribeClusters(const Runtime& rt, const std::string& cluster_id,
                                                const config::Store& params);
Result<OperationResult> OpenapiGetJoinInformation(const Runtime& rt, const std::string& cluster_id,
                                                  const config::Store& params);

/// The built-in server list's API base URL and the observability base URL.
inline constexpr std::string_view kBuiltinApiServer = "https://api.norvane.cloud/v1";
inline constexpr std::string_view kBuiltinObservabilityServer = "https://observability.norvane.cloud";

}  // namespace nv::api
