// What the service says about a cluster that a new node needs: the join
// information (certificates, keys, pinned versions) and the two members of the
// cluster description the add-node command reads.
#pragma once

#include <string>
#include <string_view>

#include "api/operation.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::nodes {

struct JoinVersions {
  std::string kubernetes;
  std::string tailscale;
  std::string containerd;
  std::string nvidia_driver;
};

struct ThirdPartyAPIAccessConfig {
  std::string metadata_url;
  std::string aws_role_arn;
  std::string gcp_workload_identity_provider;
};

/// Members absent from the answer stay empty.
struct joinInformation {  // NOLINT(readability-identifier-naming): the Go program's name
  std::string certificate_authority;
  std::string endpoint;
  std::string auth_key;         // secret: the Tailscale pre-authorised key
  std::string bootstrap_token;  // secret
  JoinVersions versions;
  ThirdPartyAPIAccessConfig third_party_api_access_config;
  std::string cluster_dns;
  std::string login_server;
};

struct clusterVersion {  // NOLINT(readability-identifier-naming): the Go program's name
  std::string version_current;
  std::string endpoint;
};

/// The answer's document: its body read afresh when the response still holds it,
/// else the result the operation decoded from it.
Result<doc::Value> answerDocument(const api::OperationResult& answer);

/// A JSON object (or null); string members must be strings or null, nested
/// records objects or null. Unknown members are ignored.
Result<joinInformation> decodeJoinInformation(const doc::Value& body);
Result<clusterVersion> decodeClusterVersion(const doc::Value& body);

}  // namespace nv::nodes
