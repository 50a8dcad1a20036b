// The three entries one cluster gets in a kubeconfig (cluster, user, context)
// and how they go into a file that already has others.
#pragma once

#include <string>
#include <string_view>

#include "doc/value.hpp"

namespace nv::kube {

/// The installation page the exec entry's hint points at.
inline constexpr std::string_view kInstallDocsURL = "https://docs.norvane.cloud/cli/install";
/// The client authentication API version of the exec entry and the credential it prints.
inline constexpr std::string_view kExecApiVersion = "client.authentication.k8s.io/v1beta1";

struct ClusterEntry {
  std::string cluster_id;    // names the cluster entry
  std::string server;        // the cluster's API endpoint
  std::string context_name;  // names the user and the context
  std::string profile;       // the profile the exec entry logs in with
  std::string command;       // how kubectl starts this program
};

/// A configuration holding only this cluster's entries, current-context on
/// them, in the model's written form.
doc::Value NewKubeconfig(const ClusterEntry& entry);

/// Puts the entries of `fresh` (made by NewKubeconfig) into `existing` (in the
/// model's written form): the first context and user named by the context
/// name and the first cluster named by the cluster id go, the new ones are
/// appended at the end of their lists, and current-context moves to them.
/// Everything else of `existing`, its order included, stays.
void MergeKubeconfig(doc::Value& existing, doc::Value fresh, const ClusterEntry& entry);

}  // namespace nv::kube
