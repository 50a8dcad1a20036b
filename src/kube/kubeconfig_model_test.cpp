// The kubeconfig model: what a read-and-write-back keeps, converts and refuses.
#include "kube/kubeconfig_model.hpp"

#include <gtest/gtest.h>

#include "doc/json.hpp"
#include "doc/yaml.hpp"

namespace nv::kube {
namespace {

// Gives success and failure as one string, so a test can compare either with a literal. Keys stay
// unsorted, which lets the expectations check the model's member order.
std::string Normalized(std::string_view yaml) {
  auto config = ParseKubeconfig(yaml);
  if (!config) return "error: " + config.error().text();
  auto json = doc::ToJson(*config, doc::JsonWriteOptions{.sort_keys = false});
  return json ? *json : "unwritable";
}

// The input mixes known members with strays at several levels. `stray`, `extra`, `junk` and
// `unknown` vanish inside the entries, while `unknown-top` stays.
TEST(KubeconfigModel, KeepsKnownMembersAndUnknownTopLevelOnesAndDropsTheRest) {
  constexpr std::string_view kFile = R"(
apiVersion: v1
kind: Config
unknown-top: 1
preferences: {colors: true, stray: x}
clusters:
- name: c1
  extra: dropped
  cluster:
    server: https://c1
    certificate-authority-data: Y2EK
    insecure-skip-tls-verify: false
    proxy-url: http://proxy
    extensions:
    - name: ext
      extension: {nested: {list: [1, "two", null]}, Upper: true}
users:
- name: u1
  user:
    token: t
    as-groups: [a, b]
    as-user-extra: {scopes: [s1], empty: null}
    auth-provider: {name: oidc, config: {client-id: x, n: null}}
    exec:
      command: plugin
      args: null
      env: [{name: K, value: V, junk: 1}]
      provideClusterInfo: true
      unknown: dropped
contexts:
- name: ctx
  context: {cluster: c1, user: u1, namespace: ns, junk: 1}
current-context: ctx
extensions:
- name: top
  extension: [1, 2]
)";
  // `kind` now precedes `apiVersion`, and `unknown-top` moves to the end. The explicit
  // `insecure-skip-tls-verify: false` is dropped as empty, whereas `args: null` is always written.
  // Null turns into "" in the provider's `config` but stays null in `as-user-extra`, whose values
  // are lists. The extension keeps its numbers, null and upper-case key.
  EXPECT_EQ(Normalized(kFile),
            R"({"kind":"Config","apiVersion":"v1","preferences":{"colors":true},)"
            R"("clusters":[{"name":"c1","cluster":{"server":"https://c1","certificate-authority-data":"Y2EK",)"
            R"("proxy-url":"http://proxy","extensions":[{"name":"ext","extension":)"
            R"({"nested":{"list":[1,"two",null]},"Upper":true}}]}}],)"
            R"("users":[{"name":"u1","user":{"token":"t","as-groups":["a","b"],)"
            R"("as-user-extra":{"scopes":["s1"],"empty":null},)"
            R"("auth-provider":{"name":"oidc","config":{"client-id":"x","n":""}},)"
            R"("exec":{"command":"plugin","args":null,"env":[{"name":"K","value":"V"}],"provideClusterInfo":true}}}],)"
            R"("contexts":[{"name":"ctx","context":{"cluster":"c1","user":"u1","namespace":"ns"}}],)"
            R"("current-context":"ctx","extensions":[{"name":"top","extension":[1,2]}],"unknown-top":1})");
}

TEST(KubeconfigModel, AlwaysWrittenMembersAppearAsTheirZeroValue) {
  // An empty file is an empty configuration (no kind or version of its own).
  EXPECT_EQ(Normalized(""),
            R"({"preferences":{},"clusters":null,"users":null,"contexts":null,"current-context":""})");
  // Three kinds of emptiness: a given `exec: {}` is kept and filled with zero values, a null
  // context becomes an entry with an empty name, and `clusters: []` stays an empty list instead of
  // null.
  EXPECT_EQ(Normalized("users: [{name: u, user: {exec: {}}}]\ncontexts: [null]\nclusters: []"),
            R"({"preferences":{},"clusters":[],"users":[{"name":"u","user":{"exec":{"command":"","args":null,)"
            R"("provideClusterInfo":false}}}],"contexts":[{"name":"","context":{"cluster":"","user":""}}],)"
            R"("current-context":""})");
}

TEST(KubeconfigModel, ScalarsBecomeTextWhereTextIsWanted) {
  // Numbers and booleans turn into text both as direct members and as list elements: `as-groups:
  // [1, false]` gives ["1","false"]. `1.5` keeps its short form.
  EXPECT_EQ(Normalized("current-context: 8080\nkind: true\napiVersion: 1.5\n"
                       "users: [{name: 7, user: {as-groups: [1, false], exec: {args: [2, x]}}}]"),
            R"({"kind":"true","apiVersion":"1.5","preferences":{},"clusters":null,)"
            R"("users":[{"name":"7","user":{"as-groups":["1","false"],"exec":{"command":"","args":["2","x"],)"
            R"("provideClusterInfo":false}}}],"contexts":null,"current-context":"8080"})");
}

TEST(KubeconfigModel, MemberNamesMatchIgnoringCaseWhenNoExactOneDoes) {
  // The members come out under the model's spelling, not the input's, at the top level and inside
  // the entries alike.
  EXPECT_EQ(Normalized("Current-Context: a\nCLUSTERS: [{NAME: c, Cluster: {Server: s}}]"),
            R"({"preferences":{},"clusters":[{"name":"c","cluster":{"server":"s"}}],"users":null,)"
            R"("contexts":null,"current-context":"a"})");
}

// The type before the path is the one holding the innermost field: Config for `clusters` itself,
// Cluster for `server` two levels further down. The base64 case has no path, because the decoder's
// error is passed on unchanged; its byte 1 is the `$`, counted from zero.
TEST(KubeconfigModel, StructureTheModelCannotHoldIsRefused) {
  struct Case {
    std::string_view yaml, message;
  } cases[] = {
      {"- a\n- b\n", "json: cannot unmarshal array into Go value of type v1.Config"},
      {"just text", "json: cannot unmarshal string into Go value of type v1.Config"},
      {"clusters: {a: 1}", "json: cannot unmarshal object into Go struct field Config.clusters of type []v1.NamedCluster"},
      {"clusters: [x]", "json: cannot unmarshal string into Go struct field Config.clusters of type v1.NamedCluster"},
      {"clusters: [{cluster: {server: [a]}}]",
       "json: cannot unmarshal array into Go struct field Cluster.clusters.cluster.server of type string"},
      {"clusters: [{cluster: {insecure-skip-tls-verify: \"yes\"}}]",
       "json: cannot unmarshal string into Go struct field Cluster.clusters.cluster.insecure-skip-tls-verify of type bool"},
      {"users: [{user: {exec: []}}]",
       "json: cannot unmarshal array into Go struct field AuthInfo.users.user.exec of type v1.ExecConfig"},
      {"users: [{user: {exec: {interactiveMode: {a: 1}}}}]",
       "json: cannot unmarshal object into Go struct field ExecConfig.users.user.exec.interactiveMode of type "
       "v1.ExecInteractiveMode"},
      {"users: [{user: {as-user-extra: {k: v}}}]",
       "json: cannot unmarshal string into Go struct field AuthInfo.users.user.as-user-extra of type []string"},
      {"users: [{user: {client-key-data: \"a$b=\"}}]", "illegal base64 data at input byte 1"},
      {"preferences: 3", "json: cannot unmarshal number into Go struct field Config.preferences of type v1.Preferences"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    // The cases are valid YAML, so they share the prefix of the decoding stage.
    EXPECT_EQ(Normalized(c.yaml), "error: error unmarshaling JSON: while decoding JSON: " + std::string(c.message));
  }
  // Text that is not YAML fails one stage earlier and has the other prefix. Only the beginning is
  // compared, as the rest is the YAML reader's own wording.
  std::string not_yaml = Normalized("clusters: [\n  - {\n");
  EXPECT_TRUE(not_yaml.starts_with("error: error converting YAML to JSON: yaml: ")) << not_yaml;
}

TEST(KubeconfigModel, CertificateDataIsReadAsBase64AndWrittenCanonically) {
  // The escaped \n reaches YAML as a real line break within the quoted text. It is gone
  // afterwards, since the data is decoded and encoded again.
  EXPECT_EQ(Normalized("clusters: [{cluster: {certificate-authority-data: \"aGVs\\nbG8=\"}}]"),
            R"({"preferences":{},"clusters":[{"name":"","cluster":{"server":"",)"
            R"("certificate-authority-data":"aGVsbG8="}}],"users":null,"contexts":null,"current-context":""})");
}

// Reading what was written must change nothing, or a file would drift with each rewrite. The input
// has what a YAML writer can easily lose: a line break followed by spaces in `installHint`, and
// text that looks like a boolean or a number.
TEST(KubeconfigModel, WrittenFormReadsBackUnchanged) {
  auto first = ParseKubeconfig(
      "kind: Config\nusers: [{name: u, user: {exec: {command: c, env: [{name: a}], installHint: \"x\\n  y\"}}}]\n"
      "clusters: [{name: c, cluster: {server: s, extensions: [{name: e, extension: {\"true\": \"1.0\"}}]}}]\n");
  ASSERT_TRUE(first.has_value()) << first.error().text();
  auto yaml = doc::ToYaml(*first);
  ASSERT_TRUE(yaml.has_value());
  auto second = ParseKubeconfig(*yaml);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(*second, *first) << *yaml;
  const doc::Value& extension = (*second)["clusters"].as_list()[0]["cluster"]["extensions"].as_list()[0]["extension"];
  // The key and value are still text; written without quotes, they would read back as a boolean
  // and a number.
  EXPECT_EQ(extension, doc::Value(doc::Map{{"true", "1.0"}}));
}

// The nesting lies inside a raw member, which the model copies whole, so it must pass although the
// schema itself has only a few levels.
TEST(KubeconfigModel, DeepExtensionsPassThroughWhole) {
  constexpr int kDepth = 9000;  // the YAML reader's own limit is 10,000 levels
  std::string yaml = "extensions: [{name: deep, extension: " + std::string(kDepth, '[') + std::string(kDepth, ']') + "}]";
  auto config = ParseKubeconfig(yaml);
  ASSERT_TRUE(config.has_value()) << config.error().text();
  const doc::Value* v = &(*config)["extensions"].as_list()[0]["extension"];
  int depth = 0;
  // The innermost list is empty and ends the loop, so 9000 nested lists give 8999 steps; the
  // comparison below adds the last one.
  while (v->is_list() && v->size() == 1) {
    v = &v->as_list()[0];
    ++depth;
  }
  EXPECT_EQ(depth + 1, kDepth);
  // The writer has to cope with the same depth as the reader.
  EXPECT_TRUE(doc::ToYaml(*config).has_value());
}

}  // namespace
}  // namespace nv::kube
