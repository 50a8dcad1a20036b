/*
 * Rewrites a decoded kubeconfig into the form a Kubernetes client would write, guided by constant
 * tables that describe its types. ParseKubeconfig turns text into a document and hands it to
 * NormalizeConfig, which runs a new Normalizer from the Config table downwards. Object picks the
 * members a table knows, Member converts each by its kind, and nested objects and lists lead back
 * to Object. The normalizer tracks the path of field names as it descends, so that a mismatch can
 * name the member. The first failure ends the walk.
 */
#include "kube/kubeconfig_model.hpp"

#include <span>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "io/ascii.hpp"
#include "doc/base64.hpp"

namespace nv::kube {

namespace {

using doc::Value;

// The kind decides how Member decodes a value, what Zero supplies when it is missing and what
// TypeName calls it, so a new kind has to be considered in all three.
enum class Kind : uint8_t {
  String,         // text; scalars are turned into their text
  Bool,
  Bytes,          // base64 text of binary data
  StringList,     // []string
  StringMap,      // map[string]string
  StringListMap,  // map[string][]string
  Object,         // a nested object, always present when written
  ObjectPtr,      // a nested object that may be absent (null)
  ObjectList,     // a list of objects
  Raw,            // any document, kept as it is
};

// Declared ahead because a Field points to a Schema and a Schema spans Fields.
struct Schema;

// `omitempty` is applied to the decoded value, so a member given as false, "" or null vanishes
// just like a missing one.
struct Field {
  std::string_view name;
  Kind kind;
  bool omitempty = false;
  const Schema* schema = nullptr;  // Object, ObjectPtr, ObjectList
  std::string_view type = {};      // how messages name the type, when not derived from the kind
};

// The order of `fields` is the order of the written members, whatever order the input has.
struct Schema {
  std::string_view name;  // the client's type name, as its messages show it
  std::span<const Field> fields;
};

// The tables follow the client's JSON tags member by member: the order is
// theirs, and so is every omitempty.
constexpr Field kNamedExtensionFields[] = {
    {"name", Kind::String},
    {"extension", Kind::Raw},
};
constexpr Schema kNamedExtension{"NamedExtension", kNamedExtensionFields};

// Inner types come before the tables that take their address.
constexpr Field kPreferencesFields[] = {
    {"colors", Kind::Bool, true},
    {"extensions", Kind::ObjectList, true, &kNamedExtension},
};
constexpr Schema kPreferences{"Preferences", kPreferencesFields};

constexpr Field kClusterFields[] = {
    {"server", Kind::String},
    {"tls-server-name", Kind::String, true},
    {"insecure-skip-tls-verify", Kind::Bool, true},
    {"certificate-authority", Kind::String, true},
    {"certificate-authority-data", Kind::Bytes, true},
    {"proxy-url", Kind::String, true},
    {"disable-compression", Kind::Bool, true},
    {"extensions", Kind::ObjectList, true, &kNamedExtension},
};
constexpr Schema kCluster{"Cluster", kClusterFields};

constexpr Field kNamedClusterFields[] = {
    {"name", Kind::String},
    {"cluster", Kind::Object, false, &kCluster},
};
constexpr Schema kNamedCluster{"NamedCluster", kNamedClusterFields};

// `config` has no omitempty, so a provider without one is written with `config: null`.
constexpr Field kAuthProviderFields[] = {
    {"name", Kind::String},
    {"config", Kind::StringMap},
};
constexpr Schema kAuthProvider{"AuthProviderConfig", kAuthProviderFields};

constexpr Field kExecEnvVarFields[] = {
    {"name", Kind::String},
    {"value", Kind::String},
};
constexpr Schema kExecEnvVar{"ExecEnvVar", kExecEnvVarFields};

// `command`, `args` and `provideClusterInfo` are always written: an empty exec object becomes
// {"command":"","args":null,"provideClusterInfo":false}. `interactiveMode` is plain text here but
// has a named type in the client, hence the name given for messages.
constexpr Field kExecFields[] = {
    {"command", Kind::String},
    {"args", Kind::StringList},
    // Written only when there are variables: `env: null` says nothing, and
    // reads as a typo to whoever opens the file.
    {"env", Kind::ObjectList, true, &kExecEnvVar},
    {"apiVersion", Kind::String, true},
    {"installHint", Kind::String, true},
    {"provideClusterInfo", Kind::Bool},
    {"interactiveMode", Kind::String, true, nullptr, "v1.ExecInteractiveMode"},
};
constexpr Schema kExec{"ExecConfig", kExecFields};

// `auth-provider` and `exec` are ObjectPtr, so a user without them gets neither member, where an
// Object would be filled in with zero values.
constexpr Field kAuthInfoFields[] = {
    {"client-certificate", Kind::String, true},
    {"client-certificate-data", Kind::Bytes, true},
    {"client-key", Kind::String, true},
    {"client-key-data", Kind::Bytes, true},
    {"token", Kind::String, true},
    {"tokenFile", Kind::String, true},
    {"as", Kind::String, true},
    {"as-uid", Kind::String, true},
    {"as-groups", Kind::StringList, true},
    {"as-user-extra", Kind::StringListMap, true},
    {"username", Kind::String, true},
    {"password", Kind::String, true},
    {"auth-provider", Kind::ObjectPtr, true, &kAuthProvider},
    {"exec", Kind::ObjectPtr, true, &kExec},
    {"extensions", Kind::ObjectList, true, &kNamedExtension},
};
constexpr Schema kAuthInfo{"AuthInfo", kAuthInfoFields};

constexpr Field kNamedAuthInfoFields[] = {
    {"name", Kind::String},
    {"user", Kind::Object, false, &kAuthInfo},
};
constexpr Schema kNamedAuthInfo{"NamedAuthInfo", kNamedAuthInfoFields};

constexpr Field kContextFields[] = {
    {"cluster", Kind::String},
    {"user", Kind::String},
    {"namespace", Kind::String, true},
    {"extensions", Kind::ObjectList, true, &kNamedExtension},
};
constexpr Schema kContext{"Context", kContextFields};

constexpr Field kNamedContextFields[] = {
    {"name", Kind::String},
    {"context", Kind::Object, false, &kContext},
};
constexpr Schema kNamedContext{"NamedContext", kNamedContextFields};

// These names also decide which top-level members count as unknown and are carried over by Top.
constexpr Field kConfigFields[] = {
    {"kind", Kind::String, true},
    {"apiVersion", Kind::String, true},
    {"preferences", Kind::Object, false, &kPreferences},
    {"clusters", Kind::ObjectList, false, &kNamedCluster},
    {"users", Kind::ObjectList, false, &kNamedAuthInfo},
    {"contexts", Kind::ObjectList, false, &kNamedContext},
    {"current-context", Kind::String},
    {"extensions", Kind::ObjectList, true, &kNamedExtension},
};
constexpr Schema kConfig{"Config", kConfigFields};

// The default covers the numeric kinds. Null would land there too, so callers deal with null
// before they report a mismatch.
std::string_view JsonKindName(const Value& v) {
  switch (v.kind()) {
    case doc::Kind::Map: return "object";
    case doc::Kind::List: return "array";
    case doc::Kind::String: return "string";
    case doc::Kind::Bool: return "bool";
    default: return "number";
  }
}

// Go type names as the client's messages show them: `clusters` gives "[]v1.NamedCluster",
// `certificate-authority-data` gives "[]uint8".
std::string TypeName(const Field& f) {
  if (!f.type.empty()) return std::string(f.type);
  switch (f.kind) {
    case Kind::String: return "string";
    case Kind::Bool: return "bool";
    case Kind::Bytes: return "[]uint8";
    case Kind::StringList: return "[]string";
    case Kind::StringMap: return "map[string]string";
    case Kind::StringListMap: return "map[string][]string";
    case Kind::Object:
    case Kind::ObjectPtr: return "v1." + std::string(f.schema->name);
    case Kind::ObjectList: return "[]v1." + std::string(f.schema->name);
    case Kind::Raw: return "runtime.RawExtension";
  }
  return {};
}

// What omitempty leaves out: null, "", false and empty lists or maps. A number is never empty, not
// even 0. An `exec: {}` survives, because its always-written members have been filled in by the
// time it is tested.
bool Empty(const Value& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v.as_string().empty();
  if (v.is_bool()) return !v.as_bool();
  if (v.is_list() || v.is_map()) return v.size() == 0;
  return false;
}

// Walks a document along the schema. The schema is a few levels deep and raw
// members are taken whole, so the recursion is bounded however deep the input.
class Normalizer {
 public:
  Result<Value> Top(const Value& in) {
    // An empty text decodes to null and yields a configuration of zero values, not an error.
    if (in.is_null()) return Object(kConfig, Value::EmptyMap());
    if (!in.is_map()) return Mismatch(in, "v1." + std::string(kConfig.name));
    auto config = Object(kConfig, in);
    if (!config) return config;
    // Top-level members of other tools (and of later kubeconfig versions) are
    // the user's: the file is rewritten with them as they were.
    for (const auto& member : in.as_map()) {
      // The test uses the same matching as Object, so `CLUSTERS` counts as known and is not
      // written a second time. Unknown members follow the known ones, in their input order.
      if (Match(kConfig, member.key.view()) == nullptr) config->as_map().append(member.key, member.value);
    }
    return config;
  }

 private:
  // The member's context for messages: the field names from the top and the
  // type holding the innermost one.
  std::vector<std::string_view> fields_;
  std::string_view holder_;

  // For `clusters: [{cluster: {server: [a]}}]` the path is clusters, cluster, server and the
  // holder is Cluster, giving "Cluster.clusters.cluster.server". List positions are not part of
  // the path. An empty path means the document itself has the wrong kind.
  std::unexpected<Error> Mismatch(const Value& got, const std::string& type) const {
    std::string text = "json: cannot unmarshal " + std::string(JsonKindName(got)) + " into Go ";
    if (fields_.empty()) {
      text += "value of type " + type;
    } else {
      text += "struct field " + std::string(holder_) + ".";
      for (size_t i = 0; i < fields_.size(); ++i) text += (i ? "." : "") + std::string(fields_[i]);
      text += " of type " + type;
    }
    return Fail(std::move(text));
  }

  // The exact pass covers the whole table before case is ignored, so an exact name always wins.
  // The result points into `s.fields`, which Object relies on to compute an index.
  static const Field* Match(const Schema& s, std::string_view key) {
    for (const Field& f : s.fields)
      if (f.name == key) return &f;
    for (const Field& f : s.fields)
      if (io::EqualFold(f.name, key)) return &f;
    return nullptr;
  }

  // `in` must be a map; callers check that or pass an empty one. Members are first sorted into
  // slots by table position and then written in table order, while unknown ones get no slot and
  // disappear.
  Result<Value> Object(const Schema& s, const Value& in) {
    std::vector<const Value*> given(s.fields.size(), nullptr);
    for (const auto& member : in.as_map()) {
      // When two members match one field, the later one wins: {server: a, SERVER: b} gives "b".
      if (const Field* f = Match(s, member.key.view())) given[static_cast<size_t>(f - s.fields.data())] = &member.value;
    }
    doc::Map out;
    for (size_t i = 0; i < s.fields.size(); ++i) {
      const Field& f = s.fields[i];
      Value v;
      if (given[i] != nullptr) {
        // The holder is saved because a nested Object overwrites it, and the next field here needs
        // it back. Path and holder are restored before the failure check, which is harmless as the
        // message text is already built.
        std::string_view saved_holder = holder_;
        fields_.push_back(f.name);
        holder_ = s.name;
        auto decoded = Member(f, *given[i]);
        fields_.pop_back();
        holder_ = saved_holder;
        if (!decoded) return decoded;
        v = std::move(*decoded);
      } else if (f.kind == Kind::Object) {
        // A missing nested object is built from an empty map so that its own always-written
        // members appear: a cluster entry with only a name still gets `cluster: {"server":""}`.
        auto zero = Object(*f.schema, Value::EmptyMap());
        if (!zero) return zero;
        v = std::move(*zero);
      } else {
        v = Zero(f.kind);
      }
      if (f.omitempty && Empty(v)) continue;
      out.append(f.name, std::move(v));
    }
    return Value(std::move(out));
  }

  // Text and booleans have a zero value of their own; lists, maps, bytes, raw values and optional
  // objects are null. Object never asks for a nested object here.
  static Value Zero(Kind k) {
    if (k == Kind::String) return Value("");
    if (k == Kind::Bool) return Value(false);
    return Value();
  }

  // Text for a scalar where the model wants text, as the YAML layer of the
  // client converts it ("8080", "true", "1.5").
  Result<Value> Text(const Value& in, const std::string& type) const {
    if (in.is_null()) return Value("");
    // A value of kind Number is taken by its text, without passing through a double.
    if (in.is_string() || in.kind() == doc::Kind::Number) return Value(in.as_string());
    if (in.is_bool()) return Value(in.as_bool() ? "true" : "false");
    if (in.is_int()) return Value(std::to_string(in.as_int()));
    if (in.is_double()) {
      std::string s;
      doc::AppendShortNumber(s, in.as_double());
      return Value(s);
    }
    // Lists and maps end here, since they have no text form.
    return Mismatch(in, type);
  }

  Result<Value> Member(const Field& f, const Value& in) {
    const std::string type = TypeName(f);
    switch (f.kind) {
      case Kind::Raw:
        // Taken whole without descending, so the depth of an extension adds no recursion here.
        return in;
      case Kind::String:
        return Text(in, type);
      case Kind::Bool:
        if (in.is_null()) return Value(false);
        if (!in.is_bool()) return Mismatch(in, type);
        return in;
      case Kind::Bytes: {
        if (in.is_null()) return Value();
        if (!in.is_string()) return Mismatch(in, type);
        // Decoding and encoding again checks the data and normalizes its text, for instance
        // removing line breaks inside it. A decoding error is passed on as it is, without the
        // member's path.
        auto bytes = doc::Base64Decode(in.as_string());
        if (!bytes) return Fail(bytes.error());
        return Value(doc::Base64Encode(*bytes));
      }
      case Kind::StringList:
        return List(in, [&](const Value& e) { return Text(e, "string"); }, type);
      // A null value in the map becomes "", as Text turns null into empty text. In the map of
      // lists below, a null value stays null, as List keeps it.
      case Kind::StringMap:
        return Map(in, [&](const Value& e) { return Text(e, "string"); }, type);
      case Kind::StringListMap:
        return Map(in, [&](const Value& e) {
          return List(e, [&](const Value& s) { return Text(s, "string"); }, "[]string");
        }, type);
      case Kind::Object:
        // Null means an object of zero values here, but an absent one for ObjectPtr.
        if (in.is_null()) return Object(*f.schema, Value::EmptyMap());
        if (!in.is_map()) return Mismatch(in, type);
        return Object(*f.schema, in);
      case Kind::ObjectPtr:
        if (in.is_null()) return Value();
        if (!in.is_map()) return Mismatch(in, type);
        return Object(*f.schema, in);
      case Kind::ObjectList: {
        // A wrong element is reported with the element type, a wrong list with the list type:
        // `clusters: [x]` names v1.NamedCluster, `clusters: {a: 1}` names []v1.NamedCluster.
        std::string element = "v1." + std::string(f.schema->name);
        return List(in, [&](const Value& e) -> Result<Value> {
          // A null element keeps its place as an entry of zero values.
          if (e.is_null()) return Object(*f.schema, Value::EmptyMap());
          if (!e.is_map()) return Mismatch(e, element);
          return Object(*f.schema, e);
        }, type);
      }
    }
    return in;
  }

  template <class Each>
  Result<Value> List(const Value& in, Each each, const std::string& type) {
    // Null and an empty list stay distinct: `clusters:` is written as null, `clusters: []` as [].
    if (in.is_null()) return Value();
    if (!in.is_list()) return Mismatch(in, type);
    doc::List out;
    out.reserve(in.size());
    for (const Value& e : in.as_list()) {
      auto v = each(e);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return Value(std::move(out));
  }

  template <class Each>
  Result<Value> Map(const Value& in, Each each, const std::string& type) {
    if (in.is_null()) return Value();
    if (!in.is_map()) return Mismatch(in, type);
    // Within the class the plain name `Map` means this method, so the document type needs its
    // namespace. Keys are kept as given, in input order.
    doc::Map out;
    out.reserve(in.size());
    for (const auto& member : in.as_map()) {
      auto v = each(member.value);
      if (!v) return v;
      out.append(member.key, std::move(*v));
    }
    return Value(std::move(out));
  }
};

}  // namespace

// A new Normalizer for each call starts with an empty path and holder.
Result<doc::Value> NormalizeConfig(const doc::Value& document) { return Normalizer().Top(document); }

Result<doc::Value> ParseKubeconfig(std::string_view text) {
  auto document = doc::ParseYaml(text);
  if (!document) return Fail(document.error().Wrap("error converting YAML to JSON"));
  auto config = NormalizeConfig(*document);
  // Each Wrap goes in front of the text so far, so the inner prefix is added first.
  if (!config) return Fail(config.error().Wrap("while decoding JSON").Wrap("error unmarshaling JSON"));
  return config;
}

}  // namespace nv::kube
