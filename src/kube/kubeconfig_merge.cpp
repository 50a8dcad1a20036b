/*
 * Builds a kubeconfig document for one cluster and merges such a document into an existing one.
 * NewKubeconfig assembles the cluster, user and context entries and passes them through
 * NormalizeConfig, so they have the same form as a file read through the model. MergeKubeconfig
 * then drops the old entries of the same names and moves the new ones in. Both documents must be
 * in that written form, where a missing list is null.
 */
#include "kube/kubeconfig_merge.hpp"

#include "kube/kubeconfig_model.hpp"

namespace nv::kube {

namespace {

using doc::Map;
using doc::Value;

// One list entry, such as {"name": "c1", "cluster": {...}}; `member` is the key that differs
// between the three lists.
Value Named(std::string_view name, std::string_view member, Value content) {
  return Value(Map{{"name", name}, {member, std::move(content)}});
}

// Removes the first entry called `name`; later ones of the same name stay, as
// kubectl itself only ever sees the first.
void RemoveFirstNamed(Value& list, std::string_view name) {
  // A null list has no entries to remove.
  if (!list.is_list()) return;
  doc::List& items = list.as_list();
  for (size_t i = 0; i < items.size(); ++i) {
    const Value* n = items[i].find("name");
    if (n != nullptr && n->as_string() == name) {
      doc::List kept;
      kept.reserve(items.size() - 1);
      for (size_t j = 0; j < items.size(); ++j)
        if (j != i) kept.push_back(std::move(items[j]));
      // `items` is replaced here and the old positions no longer hold, so the search must end with
      // it.
      items = std::move(kept);
      return;
    }
  }
}

// Moves the entries out of `fresh`, leaving emptied values behind in it.
void AppendEntries(Value& config, Value& fresh, std::string_view list) {
  Value& target = config[list];
  Value* entries = fresh.find(list);
  if (entries == nullptr || !entries->is_list()) return;
  for (Value& e : entries->as_list()) target.push_back(std::move(e));
}

}  // namespace

doc::Value NewKubeconfig(const ClusterEntry& entry) {
  // `--profile` ties the entry to its own profile, so kubectl gets that login whichever profile is
  // active later. The member order here does not matter, as normalizing puts the members in the
  // model's order.
  Value exec(Map{
      {"apiVersion", kExecApiVersion},
      {"command", entry.command},
      {"args", Value(doc::List{"--profile", entry.profile, "auth", "get-token"})},
      {"interactiveMode", "IfAvailable"},
      {"provideClusterInfo", false},
      {"installHint", "Install norvane CLI by following\n        " + std::string(kInstallDocsURL)},
  });
  Value context(Map{{"cluster", entry.cluster_id}, {"user", entry.context_name}, {"namespace", "default"}});
  Value config(Map{
      {"apiVersion", "v1"},
      {"kind", "Config"},
      {"current-context", entry.context_name},
      {"clusters", Value(doc::List{Named(entry.cluster_id, "cluster", Value(Map{{"server", entry.server}}))})},
      {"users", Value(doc::List{Named(entry.context_name, "user", Value(Map{{"exec", std::move(exec)}}))})},
      {"contexts", Value(doc::List{Named(entry.context_name, "context", std::move(context))})},
  });
  // Built from known members of the right kinds only, so this cannot fail.
  return std::move(*NormalizeConfig(config));
}

// Removal has to come before appending: with no old entry of that name, a later removal would find
// the new one first and delete it. Merging the same cluster twice thus replaces its entries.
void MergeKubeconfig(doc::Value& existing, doc::Value fresh, const ClusterEntry& entry) {
  RemoveFirstNamed(existing["contexts"], entry.context_name);
  RemoveFirstNamed(existing["clusters"], entry.cluster_id);
  RemoveFirstNamed(existing["users"], entry.context_name);
  AppendEntries(existing, fresh, "contexts");
  AppendEntries(existing, fresh, "clusters");
  AppendEntries(existing, fresh, "users");
  existing["current-context"] = Value(entry.context_name);
}

}  // namespace nv::kube
