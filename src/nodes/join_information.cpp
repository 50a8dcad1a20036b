/*
 * Turns the service's JSON answers into plain structs of strings. A document is chosen from the
 * answer first; the decoders then walk it with ObjectReader, which copies out string members and
 * remembers the first type error. Reads after an error do nothing, so a decoder can list its
 * members without checking each one, but it must ask Done before returning the struct.
 */
#include "nodes/join_information.hpp"

#include "doc/json.hpp"
#include "io/ascii.hpp"

namespace nv::nodes {

namespace {

std::string_view KindWord(const doc::Value& v) {
  if (v.is_bool()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_list()) return "array";
  if (v.is_map()) return "object";
  return "null";
}

// The member named `key`; an exact match wins over one that differs in letter case
// only, as the service's other clients match JSON names.
const doc::Value* Member(const doc::Map& map, std::string_view key) {
  // The exact lookup has to come first: with both "Endpoint" and "endpoint" present, the scan
  // below would take whichever the map yields first.
  if (const doc::Value* exact = map.find(key)) return exact;
  for (const auto& m : map)
    if (io::EqualFold(m.key.view(), key)) return &m.value;
  return nullptr;
}

// Reads the members of one JSON object into strings, refusing values of another type.
class ObjectReader {
 public:
  // A null document is accepted and leaves map_ unset, so each later read finds nothing and the
  // fields stay empty.
  ObjectReader(const doc::Value& v, std::string_view what) : what_(what) {
    if (!v.is_null() && !v.is_map())
      error_ = Error::New("cannot decode " + std::string(KindWord(v)) + " as " + what_ + ": expected an object");
    else if (v.is_map())
      map_ = &v.as_map();
  }

  void String(std::string_view key, std::string& out) {
    const doc::Value* v = Find(key);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string()) {
      Refuse(key, *v, "string");
      return;
    }
    out = std::string(v->as_string());
  }

  /// The nested object under `key` (null when absent), or nullptr after a wrong type.
  const doc::Value* Object(std::string_view key) {
    // Static because the caller gets a pointer to it that must outlive this call.
    static const doc::Value null_value;
    const doc::Value* v = Find(key);
    // After an earlier error Find also returns nullptr, so the nested reader sees null, reports
    // nothing, and the first error is left for this reader's Done.
    if (v == nullptr || v->is_null()) return &null_value;
    if (!v->is_map()) {
      Refuse(key, *v, "object");
      return nullptr;
    }
    return v;
  }

  Status Done() const {
    if (error_) return Fail(*error_);
    return {};
  }

 private:
  // The check of error_ makes the first failure stick: no later member is looked at, so Refuse
  // cannot overwrite it.
  const doc::Value* Find(std::string_view key) const {
    return error_ || map_ == nullptr ? nullptr : Member(*map_, key);
  }
  void Refuse(std::string_view key, const doc::Value& v, std::string_view want) {
    // A numeric endpoint, for example, reads "cannot decode number into joinInformation.endpoint
    // of type string".
    error_ = Error::New("cannot decode " + std::string(KindWord(v)) + " into " + what_ + "." + std::string(key) +
                        " of type " + std::string(want));
  }

  std::string what_;
  // Points into the document given to the constructor, which must outlive the reader.
  const doc::Map* map_ = nullptr;
  std::optional<Error> error_;
};

}  // namespace

Result<doc::Value> answerDocument(const api::OperationResult& answer) {
  // A body that is not valid JSON fails here; the decoded result is a fallback for a missing or
  // empty body only. With neither, the null document decodes to empty members.
  if (answer.response && !answer.response->body.empty()) return doc::ParseJson(answer.response->body);
  return answer.result ? *answer.result : doc::Value();
}

Result<joinInformation> decodeJoinInformation(const doc::Value& body) {
  joinInformation info;
  ObjectReader top(body, "joinInformation");
  top.String("certificate_authority", info.certificate_authority);
  top.String("endpoint", info.endpoint);
  top.String("auth_key", info.auth_key);
  top.String("bootstrap_token", info.bootstrap_token);
  top.String("cluster_dns", info.cluster_dns);
  top.String("login_server", info.login_server);
  // A nullptr means this member had the wrong type; the block is skipped and top.Done() below
  // returns the error.
  if (const doc::Value* versions = top.Object("versions")) {
    ObjectReader r(*versions, "joinInformation.versions");
    r.String("kubernetes", info.versions.kubernetes);
    r.String("tailscale", info.versions.tailscale);
    r.String("containerd", info.versions.containerd);
    r.String("nvidia_driver", info.versions.nvidia_driver);
    if (auto st = r.Done(); !st) return Fail(st.error());
  }
  if (const doc::Value* access = top.Object("third_party_api_access_config")) {
    ObjectReader r(*access, "joinInformation.third_party_api_access_config");
    r.String("metadata_url", info.third_party_api_access_config.metadata_url);
    r.String("aws_role_arn", info.third_party_api_access_config.aws_role_arn);
    r.String("gcp_workload_identity_provider", info.third_party_api_access_config.gcp_workload_identity_provider);
    if (auto st = r.Done(); !st) return Fail(st.error());
  }
  if (auto st = top.Done(); !st) return Fail(st.error());
  return info;
}

Result<clusterVersion> decodeClusterVersion(const doc::Value& body) {
  clusterVersion version;
  ObjectReader top(body, "clusterVersion");
  top.String("version_current", version.version_current);
  top.String("endpoint", version.endpoint);
  if (auto st = top.Done(); !st) return Fail(st.error());
  return version;
}

}  // namespace nv::nodes
