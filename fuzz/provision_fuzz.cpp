// Texts of and for the machine being provisioned. Input: words split at NUL.
// Properties: the node file (Marshal) reads back as YAML with every string
// exactly as set, at its member, so the agent sees the token, labels and
// taints it was given whatever their characters; os-release text parses to a
// record that, written back in the format's quoting, parses to the same
// record; `systemctl show` properties written back as Name=value lines parse
// to the same map.
#include <string>
#include <vector>

#include "doc/yaml.hpp"
#include "fuzz_check.hpp"
#include "provision/node_file.hpp"
#include "provision/properties.hpp"
#include "remote/connection.hpp"

namespace {

using nv::doc::Value;

// Hands out the input's words in order. Past the last word Next gives an empty string, so a short
// or empty input still fills the whole node, its later members empty.
class Words {
 public:
  explicit Words(std::vector<std::string> w) : w_(std::move(w)) {}
  std::string Next() { return i_ < w_.size() ? w_[i_++] : std::string(); }

 private:
  std::vector<std::string> w_;
  size_t i_ = 0;
};

// Follows `path` from `root` one member name at a time and compares the string found there with
// `want`. Both sides pass through Coerced first, so it is the coerced texts that must agree.
// `yaml` serves only the failure message.
void Expect(const Value& root, std::vector<std::string_view> path, const std::string& want, const std::string& yaml) {
  const Value* v = &root;
  std::string where;
  for (std::string_view step : path) {
    where += "." + std::string(step);
    v = nv::fuzz::FindCoerced(*v, step);
    // Stopping here keeps the next step from following a null pointer and leaves `where` ending at
    // the step that was not found: with no kubernetes member the message names .kubernetes, not
    // .kubernetes.master.
    if (v == nullptr) break;
  }
  // An empty member that was written all the same goes on to the check below and must still read
  // back as a string.
  if (want.empty() && v == nullptr) return;  // empty members are left out
  FUZZ_CHECK(v != nullptr && v->is_string() && nv::fuzz::Coerced(v->as_string()) == nv::fuzz::Coerced(want),
             where + " reads back as " + (v ? nv::fuzz::Show(*v) : "missing") + ", was set to \"" + want +
                 "\"\n" + yaml);
}

// The order of the Next calls decides which word lands in which member. A member added in the
// middle shifts the words after it, so a saved input would then test other members.
void CheckNodeFile(std::vector<std::string> words) {
  Words w(std::move(words));
  nv::provision::Node n;
  auto& k = n.kubernetes;
  k.master = w.Next();
  k.nodeName = w.Next();
  k.providerID = w.Next();
  k.bootstrapToken = w.Next();
  k.certificateAuthority = w.Next();
  // Both words are taken even when the key is empty, so the label does not move the words that
  // follow.
  std::string label_key = w.Next(), label_value = w.Next();
  if (!label_key.empty()) k.nodeLabels[label_key] = label_value;
  // Braces evaluate their items from left to right, which fixes the order in which the three words
  // are taken; the arguments of a plain function call would have no such order.
  nv::provision::Taint taint{w.Next(), w.Next(), w.Next()};
  k.startupTaints.push_back(taint);
  k.clusterDNS = w.Next();
  k.sandboxImage = w.Next();
  std::string reserved_key = w.Next();
  // Unlike the label, the value's word is taken only with a key: after an empty key the next word
  // goes to tailscale instead.
  if (!reserved_key.empty()) k.kubeReserved[reserved_key] = w.Next();
  n.tailscale = {w.Next(), w.Next(), w.Next()};
  n.credentialProvider = {w.Next(), w.Next(), w.Next()};
  n.packages = nv::provision::NodePackages{w.Next(), w.Next(), w.Next()};
  // One phase is set even when the words have run out, then as an empty string, so the last check
  // can demand a list of exactly one.
  n.phases = nv::provision::NodePhases{{w.Next()}};

  auto yaml = n.Marshal();
  FUZZ_CHECK(yaml.has_value(), "the node file cannot be written: " + yaml.error().text());
  auto read = nv::doc::ParseYaml(*yaml);
  FUZZ_CHECK(read.has_value(), "the node file does not read: " + read.error().text() + "\n" + *yaml);
  const Value& r = *read;
  Expect(r, {"kubernetes", "master"}, k.master, *yaml);
  Expect(r, {"kubernetes", "nodeName"}, k.nodeName, *yaml);
  Expect(r, {"kubernetes", "providerID"}, k.providerID, *yaml);
  Expect(r, {"kubernetes", "bootstrapToken"}, k.bootstrapToken, *yaml);
  Expect(r, {"kubernetes", "certificateAuthority"}, k.certificateAuthority, *yaml);
  if (!label_key.empty()) Expect(r, {"kubernetes", "nodeLabels", label_key}, label_value, *yaml);
  const Value* taints = r.find("kubernetes") ? r.find("kubernetes")->find("startupTaints") : nullptr;
  // The taint was pushed even if its three words are empty, so one entry must come back. This has
  // to be settled before the lines below index the list.
  FUZZ_CHECK(taints != nullptr && taints->is_list() && taints->size() == 1, "the taint is missing\n" + *yaml);
  Expect(taints->as_list()[0], {"key"}, taint.key, *yaml);
  Expect(taints->as_list()[0], {"value"}, taint.value, *yaml);
  Expect(taints->as_list()[0], {"effect"}, taint.effect, *yaml);
  Expect(r, {"kubernetes", "clusterDNS"}, k.clusterDNS, *yaml);
  Expect(r, {"kubernetes", "sandboxImage"}, k.sandboxImage, *yaml);
  if (!reserved_key.empty()) Expect(r, {"kubernetes", "kubeReserved", reserved_key}, k.kubeReserved[reserved_key], *yaml);
  Expect(r, {"tailscale", "key"}, n.tailscale.key, *yaml);
  Expect(r, {"tailscale", "tag"}, n.tailscale.tag, *yaml);
  Expect(r, {"tailscale", "loginServer"}, n.tailscale.loginServer, *yaml);
  Expect(r, {"credentialProvider", "awsRoleArn"}, n.credentialProvider.awsRoleArn, *yaml);
  Expect(r, {"credentialProvider", "workloadIdentityProvider"}, n.credentialProvider.workloadIdentityProvider, *yaml);
  Expect(r, {"credentialProvider", "metadataServerURL"}, n.credentialProvider.metadataServerURL, *yaml);
  Expect(r, {"packages", "kubernetes"}, n.packages->kubernetes, *yaml);
  Expect(r, {"packages", "containerd"}, n.packages->containerd, *yaml);
  Expect(r, {"packages", "tailscale"}, n.packages->tailscale, *yaml);
  const Value* disabled = r.find("phases") ? r.find("phases")->find("disabled") : nullptr;
  // Expect walks member names, not list items, so the phase is compared directly. Here an empty
  // string gets no exemption: it must be in the list too.
  FUZZ_CHECK(disabled != nullptr && disabled->is_list() && disabled->size() == 1 &&
                 nv::fuzz::SameDoc(disabled->as_list()[0], Value(n.phases->disabled[0])),
             "the disabled phase reads back wrong\n" + *yaml);
}

// An os-release line for `value`: in double quotes, $ " ` and \ escaped.
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    // The value a"b is written as "a\"b". Escaping the backslash itself keeps a value that ends in
    // one from swallowing the closing quote.
    if (c == '$' || c == '"' || c == '`' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Compares the two parsed records and not the texts, since differently written lines can give the
// same record.
void CheckOSRelease(std::string_view text) {
  nv::remote::OSRelease os = nv::remote::ParseOSRelease(text);
  std::string written;
  for (const auto& [key, value] : os.fields) written += key + "=" + Quoted(value) + "\n";
  nv::remote::OSRelease again = nv::remote::ParseOSRelease(written);
  FUZZ_CHECK(again.fields == os.fields, "os-release written back parses differently:\n" + written);
  FUZZ_CHECK(again.id == os.id && again.pretty_name == os.pretty_name && again.version_id == os.version_id &&
                 again.id_like == os.id_like,
             "the record's named fields differ:\n" + written);
  // Doubled or trailing spaces in ID_LIKE must not yield empty words.
  for (const std::string& like : os.id_like)
    FUZZ_CHECK(!like.empty() && like.find(' ') == std::string::npos, "ID_LIKE gave the word \"" + like + "\"");
}

void CheckProperties(std::string_view text) {
  auto props = nv::provision::parseProperties(text);
  std::string written;
  for (const auto& [name, value] : props) {
    // Without this the written lines would be ambiguous. A value may hold an equals sign, so the
    // lines read back only if the name ends at the first one.
    FUZZ_CHECK(name.find('=') == std::string::npos && name.find('\n') == std::string::npos &&
                   value.find('\n') == std::string::npos,
               "property \"" + name + "\" holds a separator");
    written += name + "=" + value + "\n";
  }
  FUZZ_CHECK(nv::provision::parseProperties(written) == props, "properties written back parse differently:\n" + written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Larger inputs are passed over. The others go through all three checks, the last two taking the
  // text whole, NULs included.
  if (size > 16 * 1024) return 0;
  std::string_view text = nv::fuzz::AsText(data, size);
  CheckNodeFile(nv::fuzz::SplitWords(text, '\0'));
  CheckOSRelease(text);
  CheckProperties(text);
  return 0;
}
