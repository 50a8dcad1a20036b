// The cluster's own Kubernetes API, reached at the endpoint the cluster
// description names, with the user's access token of the service.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/token.hpp"
#include "nodes/deadline.hpp"
#include "nodes/node.hpp"
#include "result/error.hpp"

namespace nv::nodes {

class ClusterClient {
 public:
  virtual ~ClusterClient() = default;
  /// The node named `name`, nullopt when the cluster has none of that name (404).
  /// A read when the deadline has passed fails at once, tagged Timeout.
  virtual Result<std::optional<Node>> GetNode(std::string_view name, const Deadline& deadline) = 0;
};

/// Fails unless `endpoint` is an https URL with a host and, if it names one, a
/// port from 1 to 65535: the address the cluster reports for its API server,
/// checked before the machine is touched.
Status checkClusterEndpoint(std::string_view endpoint);

/// A client of the API server at `address` (its certificate checked against the
/// system's trusted roots). Every request carries "Authorization: <type> <token>"
/// with a token taken from `tokens` at that request, so a token that expires
/// during a long wait is renewed. Fails without an address, or when no token
/// can be had now.
Result<std::unique_ptr<ClusterClient>> newClusterClient(const std::string& address,
                                                        std::shared_ptr<auth::TokenSource> tokens);

/// The Authorization scheme of an OAuth token type: "Bearer" for none or any
/// spelling of bearer (likewise "MAC" and "Basic"), any other type as given.
std::string authorizationScheme(std::string_view token_type);

}  // namespace nv::nodes
