/*
 * Reads single Kubernetes nodes over the cluster's REST API and vets the endpoint address such
 * reads would go to. newClusterClient fails early on an empty address or a missing token, then
 * hands back a client that shares ownership of the token source. Each GetNode call builds one GET
 * request, a hook adds the Authorization header just before it is sent, and the answer becomes a
 * node, an empty optional or an error. checkClusterEndpoint is a separate check on the text alone
 * and contacts nothing.
 */
#include "nodes/cluster_client.hpp"

#include <algorithm>

#include "doc/json.hpp"
#include "http/client.hpp"
#include "http/escape.hpp"
#include "io/ascii.hpp"

namespace nv::nodes {

namespace {

// What a refused read says: the Kubernetes Status message when the answer has
// one ("nodes \"n1\" is forbidden: ..."), else the status line.
Error ReadRefused(const http::Response& response) {
  // A body that is not JSON, is not a map, or has a missing, non-string or empty message falls
  // through to the status line, e.g. "the server answered 403 Forbidden".
  if (auto status = doc::ParseJson(response.body); status && status->is_map()) {
    const doc::Value* message = status->find("message");
    if (message != nullptr && message->is_string() && !message->as_string().empty())
      return Error::Tagged(ErrTag::None, std::string(message->as_string()), response.status);
  }
  return Error::Tagged(ErrTag::None, "the server answered " + std::to_string(response.status) + " " + response.reason,
                       response.status);
}

class HttpClusterClient final : public ClusterClient {
 public:
  HttpClusterClient(std::string address, std::shared_ptr<auth::TokenSource> tokens)
      : address_(std::move(address)), tokens_(std::move(tokens)),
        client_(http::ClientOptions{.server = "cluster API server"}) {
    while (!address_.empty() && address_.back() == '/') address_.pop_back();
    // The hook captures this, so the object must stay at one address while client_ can send. The
    // token is asked for at send time rather than stored here, and a failure to get one fails the
    // request.
    client_.UseBeforeSend([this](http::Request& req, http::Context&) -> Status {
      auto token = tokens_->Token();
      if (!token) return Fail(token.error().Wrap("no access token"));
      req.headers.Set("Authorization", authorizationScheme(token->TokenType) + " " + token->AccessToken);
      return {};
    });
  }

  Result<std::optional<Node>> GetNode(std::string_view name, const Deadline& deadline) override {
    if (deadline.Expired()) return Fail(Error::Tagged(ErrTag::Timeout, "context deadline exceeded"));
    http::Request req;
    req.url = address_ + "/api/v1/nodes/" + http::PathEscape(name);
    req.headers.Set("Accept", "application/json");
    // The read ends with the deadline; a zero limit would mean none.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Remaining());
    // The cast truncates, so 0.4 ms left becomes 0 and is raised to 1 ms.
    req.timeout = std::max(left, std::chrono::milliseconds(1));
    auto response = client_.Do(req);
    if (!response) return Fail(response.error());
    // Must come before the general refusal below: an absent node is a successful, empty result,
    // not an error.
    if (response->status == 404) return std::optional<Node>();
    if (response->status >= 300) return Fail(ReadRefused(*response));
    auto body = doc::ParseJson(response->body);
    if (!body) return Fail(body.error().Wrap("decoding the node"));
    auto node = decodeNode(*body);
    if (!node) return Fail(node.error());
    return std::optional<Node>(std::move(*node));
  }

 private:
  std::string address_;
  std::shared_ptr<auth::TokenSource> tokens_;
  http::Client client_;
};

}  // namespace

// Matching ignores case and yields one fixed spelling, so "bearer" and an empty type both give
// "Bearer"; an unknown type passes through unchanged.
std::string authorizationScheme(std::string_view token_type) {
  if (token_type.empty() || io::EqualFold(token_type, "bearer")) return "Bearer";
  if (io::EqualFold(token_type, "mac")) return "MAC";
  if (io::EqualFold(token_type, "basic")) return "Basic";
  return std::string(token_type);
}

Status checkClusterEndpoint(std::string_view endpoint) {
  auto refuse = [&] {
    return Fail("the cluster reported an endpoint that is not an https URL with a host: " + Quote(endpoint));
  };
  constexpr std::string_view kScheme = "https://";
  if (endpoint.size() < kScheme.size() || !io::EqualFold(endpoint.substr(0, kScheme.size()), kScheme)) return refuse();
  std::string_view authority = endpoint.substr(kScheme.size());
  // Without a delimiter, find_first_of gives npos and the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '@') return refuse();
  std::string_view port;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    // A close of 1 means "[]", a host with nothing in it. For "[::1]:6443" close is 4 and the port
    // becomes "6443".
    if (close == std::string_view::npos || close == 1) return refuse();
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return refuse();
    if (!rest.empty()) port = rest.substr(1);
    if (rest == ":") return refuse();
  } else {
    // The first colon splits host from port, so an unbracketed IPv6 address such as "fe80::1"
    // leaves ":1" as the port and fails the digit test.
    size_t colon = authority.find(':');
    if (authority.empty() || colon == 0) return refuse();
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return refuse();
    }
  }
  if (!port.empty()) {
    // Five digits at most keep number within 99999, so it cannot overflow; 65536 gets this far and
    // fails the range test.
    if (port.size() > 5) return refuse();
    int number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return refuse();
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return refuse();
  }
  return {};
}

Result<std::unique_ptr<ClusterClient>> newClusterClient(const std::string& address,
                                                        std::shared_ptr<auth::TokenSource> tokens) {
  if (address.empty()) return Fail("the cluster did not report an endpoint");
  // Asked once now so that a missing login fails before the machine is touched.
  if (auto token = tokens->Token(); !token)
    return Fail(token.error().Wrap("no access token; run the command again after authenticating"));
  return std::unique_ptr<ClusterClient>(std::make_unique<HttpClusterClient>(address, std::move(tokens)));
}

}  // namespace nv::nodes
