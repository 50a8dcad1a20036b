/*
 * Decodes a Kubernetes node record into a Node and answers whether it is Ready. decodeNode passes
 * each member through one Decoder, which treats absent and null members as empty and keeps the
 * first error while decoding carries on. The error surfaces at Done, after the whole record has
 * been walked, so a partly filled Node is never returned.
 */
#include "nodes/node.hpp"

namespace nv::nodes {

namespace {

// Reads members of the record, remembering the first that has the wrong type.
class Decoder {
 public:
  // Returns a pointer into the document, or nullptr for absent, null and wrongly typed alike.
  // Callers can chain lookups on nullptr because only the wrong type records an error.
  const doc::Map* Object(const doc::Value* v, std::string_view path) {
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_map()) return Refuse(path, "an object");
    return &v->as_map();
  }
  const doc::List* List(const doc::Value* v, std::string_view path) {
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_list()) return Refuse(path, "an array");
    return &v->as_list();
  }
  std::string String(const doc::Map* map, std::string_view key, std::string_view path) {
    const doc::Value* v = map == nullptr ? nullptr : map->find(key);
    if (v == nullptr || v->is_null()) return {};
    if (!v->is_string()) {
      Refuse(path, "a string");
      return {};
    }
    return std::string(v->as_string());
  }
  std::map<std::string, std::string> StringMap(const doc::Map* map, std::string_view path) {
    std::map<std::string, std::string> out;
    if (map == nullptr) return out;
    // Looking the member up again through String applies the same rules to each entry: a null
    // label becomes an empty string, a number is an error.
    for (const auto& m : *map) out[m.key.str()] = String(map, m.key.view(), path);
    return out;
  }
  std::map<std::string, Quantity> Quantities(const doc::Map* map, std::string_view path) {
    std::map<std::string, Quantity> out;
    if (map == nullptr) return out;
    for (const auto& m : *map) {
      std::string text = String(map, m.key.view(), path);
      auto q = Quantity::Parse(text);
      if (!q) {
        // When String has just refused the member, its error is already stored and must not be
        // replaced by the one from parsing the empty text it returned.
        if (!error_) error_ = q.error().Wrap(std::string(path) + "." + m.key.str());
        continue;
      }
      out[m.key.str()] = *q;
    }
    return out;
  }
  Status Done() const {
    if (error_) return Fail(*error_);
    return {};
  }

 private:
  // Returning nullptr_t lets Object and List refuse and return in one statement, whichever pointer
  // type they give back.
  std::nullptr_t Refuse(std::string_view path, std::string_view want) {
    if (!error_) error_ = Error::New("decoding the node: " + std::string(path) + " is not " + std::string(want));
    return nullptr;
  }
  std::optional<Error> error_;
};

}  // namespace

Result<Node> decodeNode(const doc::Value& body) {
  Decoder d;
  Node node;
  // A null body gives no top map, so the lookups below all yield nothing and the result is an
  // empty Node, not an error.
  const doc::Map* top = d.Object(&body, "the record");
  const doc::Map* metadata = d.Object(top ? top->find("metadata") : nullptr, "metadata");
  node.name = d.String(metadata, "name", "metadata.name");
  node.labels =
      d.StringMap(d.Object(metadata ? metadata->find("labels") : nullptr, "metadata.labels"), "metadata.labels");
  const doc::Map* status = d.Object(top ? top->find("status") : nullptr, "status");
  if (const doc::List* conditions = d.List(status ? status->find("conditions") : nullptr, "status.conditions")) {
    for (const doc::Value& c : *conditions) {
      const doc::Map* condition = d.Object(&c, "status.conditions[]");
      // Braced initialisers run left to right, so a bad type is reported ahead of a bad status. A
      // null entry still adds a condition, with both strings empty.
      node.conditions.push_back(NodeCondition{d.String(condition, "type", "status.conditions[].type"),
                                              d.String(condition, "status", "status.conditions[].status")});
    }
  }
  const doc::Map* info = d.Object(status ? status->find("nodeInfo") : nullptr, "status.nodeInfo");
  node.nodeInfo.osImage = d.String(info, "osImage", "status.nodeInfo.osImage");
  node.nodeInfo.kernelVersion = d.String(info, "kernelVersion", "status.nodeInfo.kernelVersion");
  node.nodeInfo.architecture = d.String(info, "architecture", "status.nodeInfo.architecture");
  node.nodeInfo.kubeletVersion = d.String(info, "kubeletVersion", "status.nodeInfo.kubeletVersion");
  node.nodeInfo.containerRuntimeVersion =
      d.String(info, "containerRuntimeVersion", "status.nodeInfo.containerRuntimeVersion");
  node.capacity =
      d.Quantities(d.Object(status ? status->find("capacity") : nullptr, "status.capacity"), "status.capacity");
  node.allocatable = d.Quantities(d.Object(status ? status->find("allocatable") : nullptr, "status.allocatable"),
                                  "status.allocatable");
  // Must follow the last read, since an error in any member above is only held in the decoder
  // until now.
  if (auto st = d.Done(); !st) return Fail(st.error());
  return node;
}

bool isReady(const Node& node) {
  // The return sits inside the loop on purpose: a first Ready condition of "False" or "Unknown"
  // ends the search even if a later one says "True". A node without such a condition is not ready.
  for (const NodeCondition& c : node.conditions)
    if (c.type == "Ready") return c.status == "True";
  return false;
}

}  // namespace nv::nodes
