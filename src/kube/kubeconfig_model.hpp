// The kubeconfig file as Kubernetes clients model it (the v1 `Config` of
// client-go), kept as a document value. Reading a file through the model and
// writing it back keeps every member the model knows and, inside the entries,
// drops the rest, as a client that decodes into those types and encodes them
// again: members tagged omitempty vanish when empty, the others are always
// written (a missing list as null), and scalars where the model wants text
// become text. Two departures: top-level members the model does not know are
// kept whole, and an exec entry's empty `env` is left out.
#pragma once

#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::kube {

/// Brings a decoded document into the model's written form: known members
/// (matched by name, else by name ignoring ASCII case), each in its type, and
/// unknown top-level members as they are; empty omitempty members left out,
/// missing always-written ones as their zero value. A structure the model cannot hold (a list where a map is
/// wanted, text where a boolean is) fails with a message naming the member, as
/// "json: cannot unmarshal array into Go struct field Cluster.clusters.cluster.server of type string".
Result<doc::Value> NormalizeConfig(const doc::Value& document);

/// Parses kubeconfig text (YAML, or JSON, which is YAML) into the model's
/// written form. An empty text is an empty configuration. Failures read
/// "error converting YAML to JSON: ..." (not YAML) or "error unmarshaling JSON:
/// while decoding JSON: ..." (a structure the model cannot hold).
Result<doc::Value> ParseKubeconfig(std::string_view text);

}  // namespace nv::kube
