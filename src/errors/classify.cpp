#include "errors/classify.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "doc/json.hpp"
#include "http/transport_error.hpp"
#include "io/ascii.hpp"

namespace nv {

namespace {


// The API's error body is {"code": <int>, "message": <string>}. Its message counts only when
// the whole body decodes into that shape without any error, as a strict JSON decoder would
// (field names matched case-insensitively, wrong types or a non-object body are errors).
std::string ApiErrorMessage(std::string_view body) {
  auto parsed = doc::ParseJson(body);
  if (!parsed) return "";
  const doc::Value& v = *parsed;
  if (v.is_null()) return "";
  if (!v.is_map()) return "";
  std::string message;
  for (const auto& m : v.as_map()) {
    if (io::EqualFold(m.key.view(), "code")) {
      if (m.value.is_null()) continue;
      if (!m.value.is_int()) return "";
    } else if (io::EqualFold(m.key.view(), "message")) {
      if (m.value.is_null()) continue;
      if (!m.value.is_string()) return "";
      // The exact name wins over a case-insensitive match.
      if (m.key.view() == "message" || message.empty()) message = std::string(m.value.as_string());
    }
  }
  // A message is a headline: a server that sends megabytes of it gets the same cut as a plain body.
  return shortenText(std::move(message));
}

}  // namespace

HttpAnswer AnswerOf(const http::Response& response) {
  HttpAnswer answer;
  answer.status = response.status;
  // Only an error answer's body is ever read for classification; a success's may
  // be a huge document that must not be copied.
  if (response.status >= 400) {
    answer.body = response.body;
    answer.incomplete = response.incomplete;
  }
  for (const http::Header& h : response.headers) {
    std::string name = h.name;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    answer.headers.try_emplace(std::move(name), h.value);  // the first value counts
  }
  return answer;
}

std::string HttpAnswer::header(std::string_view name) const {
  auto it = headers.find(io::AsciiLower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string authHint(std::string_view app_name) {
  std::string app = app_name.empty() ? std::string("the CLI") : std::string(app_name);
  return "Your session has expired or is invalid. Run `" + app + " auth add-profile` to re-authenticate.";
}

std::optional<Error> Wrap(std::string_view op, ErrKind kind, const std::optional<Error>& err) {
  if (!err) return std::nullopt;
  return Wrap(op, kind, *err);
}

Error Wrap(std::string_view op, ErrKind kind, const Error& err) {
  if (err.Find<CLIError>() != nullptr) return err;
  CLIError rec;
  rec.Kind = kind;
  rec.Op = std::string(op);
  rec.Cause = err;
  return FromRecord(std::move(rec));
}

std::string requestID(const HttpAnswer& answer) {
  for (std::string_view name : {"X-Request-Id", "X-Request-ID", "X-Correlation-Id"}) {
    std::string v = answer.header(name);
    if (!v.empty()) return v;
  }
  return "";
}

CLIError classifyHTTP(std::string_view op, int status, std::string request_id, std::string body,
                      std::string_view app_name) {
  CLIError rec;
  rec.Op = std::string(op);
  rec.Status = status;
  rec.RequestID = std::move(request_id);
  if (!body.empty()) rec.Message = ApiErrorMessage(body);
  // Summarised now, while the answer is at hand, so that reporting reads no body.
  if (rec.Message.empty()) rec.Message = summarizeBody(body, status);
  rec.Body = std::move(body);
  if (status == 401) {
    rec.Kind = ErrKind::Auth;
    rec.Hint = authHint(app_name);
  } else if (status == 403) {
    rec.Kind = ErrKind::Forbidden;
    rec.Hint =
        "Your account lacks permission for this operation. Check your organization role and the profile you "
        "are using.";
  } else if (status == 404) {
    rec.Kind = ErrKind::NotFound;
    rec.Hint = "The resource was not found. Verify the id and that it belongs to the selected organization.";
  } else if (status == 409) {
    rec.Kind = ErrKind::Conflict;
  } else if (status < 500) {
    rec.Kind = ErrKind::Validation;
  } else {
    rec.Kind = ErrKind::Server;
    rec.Hint =
        "This is a server-side error. Retry shortly; if it persists, contact support with the request id above.";
  }
  return rec;
}

bool isNetworkErr(const Error& err) {
  const Error* tested = &err;
  if (const Error* req = err.FindTag(ErrTag::RequestError); req != nullptr && req->cause() != nullptr)
    tested = req->cause();
  if (tested->FindTag(ErrTag::Network) != nullptr || tested->FindTag(ErrTag::Timeout) != nullptr) return true;
  static constexpr std::array<std::string_view, 7> kNeedles{
      "connection refused", "no such host", "network is unreachable", "connection reset",
      "tls",                "dial tcp",     "i/o timeout"};
  std::string text = io::AsciiLower(tested->text());
  return std::any_of(kNeedles.begin(), kNeedles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string::npos; });
}

Error classifyTransport(std::string_view op, const Error& err, std::string_view app_name) {
  if (err.Find<CLIError>() != nullptr) return err;
  CLIError rec;
  rec.Op = std::string(op);
  rec.Cause = err;
  // The client's own words for the failure, naming the server (API or auth) it failed with.
  const auto* failure = err.Find<http::ServerFailure>();
  std::string summary = failure == nullptr ? std::string() : failure->summary;
  if (const Error* refused = err.FindTag(ErrTag::TokenRefused)) {
    rec.Kind = ErrKind::Auth;
    rec.Message = "authentication failed";
    rec.Hint = authHint(app_name);
    rec.Status = refused->status();
  } else if (err.FindTag(ErrTag::Protocol) != nullptr) {
    rec.Kind = ErrKind::Protocol;
    rec.Message = summary.empty() ? "the server's answer was not a whole HTTP response" : summary;
  } else if (err.FindTag(ErrTag::Timeout) != nullptr) {
    rec.Kind = ErrKind::Network;
    rec.Message = summary.empty() ? "the request timed out" : summary;
    rec.Hint = "Check your network connection and that the server is reachable.";
  } else if (isNetworkErr(err)) {
    rec.Kind = ErrKind::Network;
    rec.Message = summary.empty() ? "could not connect to the API server" : summary;
    rec.Hint = "Check the configured server URL and that you are online.";
  } else {
    rec.Kind = ErrKind::Internal;
    rec.Message = err.text();
  }
  return FromRecord(std::move(rec));
}

std::optional<Error> Classify(std::string_view op, const HttpAnswer* answer,
                              const std::optional<Error>& transport_error, std::string_view app_name) {
  if (transport_error) return classifyTransport(op, *transport_error, app_name);
  if (answer != nullptr) {
    if (answer->status < 400) return std::nullopt;
    CLIError rec = classifyHTTP(op, answer->status, requestID(*answer), answer->body, app_name);
    // Kind and exit code by the status, but the message owns up to a body cut short.
    if (!answer->incomplete.empty()) rec.Message += " (" + answer->incomplete + ")";
    return FromRecord(std::move(rec));
  }
  CLIError rec;
  rec.Kind = ErrKind::Internal;
  rec.Op = std::string(op);
  rec.Message = "no response received";
  return FromRecord(std::move(rec));
}

}  // namespace nv
