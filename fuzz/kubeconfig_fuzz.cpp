// Merging our cluster into a kubeconfig file kubectl and other tools wrote
// (first input line: the context name we add; the rest: the file). Properties:
// the merge replaces only the first context and user of that name and the
// first cluster of our id, keeps every other entry in its order and every
// other top-level member as it was; the merged configuration, written as the
// file is written, reads back to the same configuration.
#include <string>

#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "fuzz_check.hpp"
#include "kube/kubeconfig_merge.hpp"
#include "kube/kubeconfig_model.hpp"

namespace {

using nv::doc::Value;
using nv::fuzz::SameDoc;
using nv::fuzz::Show;

// `old` without its first entry named `name`, then `added`: what the list must become.
std::vector<Value> Expected(const Value* old, std::string_view name, const Value& added) {
  std::vector<Value> out;
  bool removed = false;
  if (old != nullptr && old->is_list()) {
    for (const Value& e : old->as_list()) {
      const Value* n = e.find("name");
      if (!removed && n != nullptr && n->is_string() && n->as_string() == name) {
        removed = true;
        continue;
      }
      out.push_back(e);
    }
  }
  out.push_back(added);
  return out;
}

void CheckList(const Value& before, const Value& merged, const Value& fresh, std::string_view list,
               std::string_view name) {
  std::vector<Value> want = Expected(before.find(list), name, fresh.find(list)->as_list()[0]);
  const Value* got = merged.find(list);
  FUZZ_CHECK(got != nullptr && got->is_list() && got->size() == want.size(),
             std::string(list) + " has the wrong entries: " + (got ? Show(*got) : "none"));
  for (size_t i = 0; i < want.size(); ++i)
    FUZZ_CHECK(SameDoc(got->as_list()[i], want[i]),
               std::string(list) + " entry " + std::to_string(i) + " is " + Show(got->as_list()[i]) +
                   ", should be " + Show(want[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [name_line, file_text] = nv::fuzz::SplitFirstLine(nv::fuzz::AsText(data, size));
  nv::kube::ClusterEntry entry{"c-fuzz", "https://127.0.0.1:6443", std::string(name_line), "default",
                               "/usr/bin/norvane"};
  if (entry.context_name.empty()) entry.context_name = "fuzz-context";
  auto existing = nv::kube::ParseKubeconfig(file_text);
  if (!existing) return 0;
  const Value before = *existing;
  Value fresh = nv::kube::NewKubeconfig(entry);
  const Value fresh_copy = fresh;
  Value merged = before;
  nv::kube::MergeKubeconfig(merged, std::move(fresh), entry);

  CheckList(before, merged, fresh_copy, "contexts", entry.context_name);
  CheckList(before, merged, fresh_copy, "clusters", entry.cluster_id);
  CheckList(before, merged, fresh_copy, "users", entry.context_name);
  const Value* current = merged.find("current-context");
  FUZZ_CHECK(current != nullptr && *current == Value(entry.context_name), "current-context is not ours");
  if (before.is_map()) {
    for (const auto& m : before.as_map()) {
      std::string_view k = m.key.view();
      if (k == "contexts" || k == "clusters" || k == "users" || k == "current-context") continue;
      const Value* kept = merged.find(k);
      FUZZ_CHECK(kept != nullptr && SameDoc(m.value, *kept), "member " + m.key.str() + " changed: " + Show(m.value));
    }
  }

  // As WriteKubeconfig writes the file: refused when JSON cannot hold it, else YAML.
  if (!nv::doc::ToJson(merged)) return 0;
  auto yaml = nv::doc::ToYaml(merged, nv::doc::YamlWriteOptions{.sort_keys = true});
  FUZZ_CHECK(yaml.has_value(), "the merged configuration cannot be written: " + yaml.error().text());
  auto reread = nv::kube::ParseKubeconfig(*yaml);
  FUZZ_CHECK(reread.has_value(), "the written file does not read: " + reread.error().text() + "\n" + *yaml);
  FUZZ_CHECK(SameDoc(merged, *reread), "the written file reads back differently\n  merged: " + Show(merged) +
                                           "\n  reread: " + Show(*reread));
  return 0;
}
