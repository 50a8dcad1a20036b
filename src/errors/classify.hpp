// Turning failures into CLIError records: by the caller's choice (Wrap),
// by HTTP status, or by the kind of transport failure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "errors/cli_error.hpp"
#include "http/client.hpp"

namespace nv {

/// The parts of an HTTP answer that classification needs.
struct HttpAnswer {
  int status = 0;
  /// Header lookup, case-insensitive by name; empty when absent.
  std::map<std::string, std::string, std::less<>> headers;  // names lower-cased
  std::string body;
  /// Why the body is not whole (see http::Response::incomplete); empty when it is.
  std::string incomplete;
  std::string header(std::string_view name) const;
};

/// The parts of a response that error classification reads (the body of an error answer only).
HttpAnswer AnswerOf(const http::Response& response);

/// No error gives none. An error that is or wraps a record gives that record
/// unchanged; anything else becomes a new record of `kind` under `op`.
std::optional<Error> Wrap(std::string_view op, ErrKind kind, const std::optional<Error>& err);
Error Wrap(std::string_view op, ErrKind kind, const Error& err);

/// Called after every API exchange. none when the answer's status is below 400.
std::optional<Error> Classify(std::string_view op, const HttpAnswer* answer,
                              const std::optional<Error>& transport_error,
                              std::string_view app_name);

CLIError classifyHTTP(std::string_view op, int status, std::string request_id, std::string body,
                      std::string_view app_name);
Error classifyTransport(std::string_view op, const Error& err, std::string_view app_name);
bool isNetworkErr(const Error& err);

/// First non-empty of X-Request-Id, X-Request-ID, X-Correlation-Id.
std::string requestID(const HttpAnswer& answer);

/// The 401 hint, naming the program (or "the CLI" when the name is empty).
std::string authHint(std::string_view app_name);

}  // namespace nv
