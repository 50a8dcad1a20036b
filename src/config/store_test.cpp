/*
 * Checks a layered settings store through its public calls: each test fills some of the layers
 * (explicit values, flags, environment, file, defaults) and compares what the reads return. Where
 * variables matter, an in-memory environment is handed to the store by pointer, so it is declared
 * before the store and can change between two reads. The tests start with single lookups and how
 * keys are spelled, then turn to the merged view from AllKeys and AllSettings and the JSON file
 * written from the store. The last ones put the same calls under strain, with a key of ten
 * thousand levels and a reader running beside a writer.
 */
#include "config/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nv::config {
namespace {

using doc::Value;

// The callbacks capture this object's address, so it must outlive the store's reads and stay where
// it is after Binding(). In return, a test can change a field later and a read that runs the
// callbacks sees the new state.
struct FakeFlag {
  bool changed = false;
  Value value;
  FlagBinding Binding() {
    return FlagBinding{[this] { return changed; }, [this] { return value; }};
  }
};

// Keeps a missing value apart from an empty string, which GetString cannot do. It takes the value
// as a string, so it fits only keys holding text.
std::string Text(const std::optional<Value>& v) {
  if (!v) return "<unset>";
  return std::string(v->as_string());
}

// Going down the rows, the strongest remaining layer drops out, and the wanted text names the
// layer that must win. The row with an empty variable expects "file": a variable set to "" counts
// as not set.
TEST(StorePrecedence, EachLayerBeatsTheNext) {
  struct Case {
    const char* name;
    bool explicit_value, flag_bound, flag_changed;
    const char* env;  // nullptr: variable not set
    bool file, default_value;
    const char* want;
  } cases[] = {
      {"explicit beats all", true, true, true, "env", true, true, "explicit"},
      {"given flag beats env", false, true, true, "env", true, true, "flag"},
      {"env beats file", false, true, false, "env", true, true, "env"},
      {"empty env is unset", false, true, false, "", true, true, "file"},
      {"file beats default", false, true, false, nullptr, true, true, "file"},
      {"default beats flag default", false, true, false, nullptr, false, true, "default"},
      {"flag default last", false, true, false, nullptr, false, false, "flag-default"},
      {"nowhere", false, false, false, nullptr, false, false, "<unset>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MapEnvironment env;
    // A null pointer leaves the variable out, while "" still creates it, so the two rows reach the
    // store as different environments.
    if (c.env) env.Set("NORVANE_OUTPUT_FORMAT", c.env);
    Store store(&env);
    store.SetEnvPrefix("NORVANE");
    store.AutomaticEnv();
    // The flag's text follows its changed state, so the result shows at which of its two ranks the
    // flag was read: "flag" above the environment, "flag-default" below everything.
    FakeFlag flag{c.flag_changed, Value(c.flag_changed ? "flag" : "flag-default")};
    if (c.flag_bound) store.BindFlag("output-format", flag.Binding());
    if (c.file) store.SetFileValues(doc::Map{{"output-format", "file"}});
    if (c.default_value) store.SetDefault("output-format", "default");
    if (c.explicit_value) store.Set("output-format", "explicit");

    EXPECT_EQ(Text(store.Get("output-format")), c.want);
    // GetString turns a key found nowhere into "", so the "<unset>" marker has to be mapped before
    // comparing.
    EXPECT_EQ(store.GetString("output-format"), std::string(c.want) == "<unset>" ? "" : c.want);
    // An unchanged flag's default is a fallback for reads, not a setting.
    EXPECT_EQ(store.IsSet("output-format"), std::string(c.want) != "flag-default" && std::string(c.want) != "<unset>");
  }
}

// One store is read three times while its sources change underneath. A value cached by the first
// read would fail the later checks.
TEST(StorePrecedence, ReadsResolveAtEveryRead) {
  sys::MapEnvironment env;
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  store.AutomaticEnv();
  FakeFlag flag{false, Value(false)};
  store.BindFlag("verbose", flag.Binding());
  EXPECT_FALSE(store.GetBool("verbose"));
  env.Set("NORVANE_VERBOSE", "1");
  EXPECT_TRUE(store.GetBool("verbose"));
  // With the variable now saying "0", a true result can come only from the changed flag, which
  // proves the flag outranks the environment.
  env.Set("NORVANE_VERBOSE", "0");
  flag.changed = true;
  flag.value = Value(true);
  EXPECT_TRUE(store.GetBool("verbose"));
}

// A prefix alone does not make the store look at variables; AutomaticEnv() does. With the prefix,
// "query" reads NORVANE_QUERY; without one, it reads plain QUERY.
TEST(StorePrecedence, NoEnvironmentWithoutAutomaticEnv) {
  sys::MapEnvironment env{{"NORVANE_QUERY", "x"}, {"QUERY", "y"}};
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  EXPECT_FALSE(store.IsSet("query"));
  store.AutomaticEnv();
  EXPECT_EQ(store.GetString("query"), "x");
  Store unprefixed(&env);
  unprefixed.AutomaticEnv();
  EXPECT_EQ(unprefixed.GetString("query"), "y");
  // A store with no environment accepts automatic lookup, and its keys simply stay unset.
  Store blind(nullptr);
  blind.AutomaticEnv();
  EXPECT_FALSE(blind.IsSet("query"));
}

// BindEnv gives a key a second variable, used under its exact name. It ranks just below the
// variable derived from the prefix, so the expected order is changed flag, NORVANE_KUBECONFIG,
// KUBECONFIG, file, flag default.
TEST(StorePrecedence, BoundVariableRanksBelowThePrefixedOneAndAboveTheFile) {
  struct Case {
    const char* name;
    bool flag_changed;
    const char* prefixed;  // NORVANE_KUBECONFIG; nullptr: not set
    const char* bound;     // KUBECONFIG
    bool file;
    const char* want;
  } cases[] = {
      {"given flag wins", true, "prefixed", "bound", true, "flag"},
      {"prefixed variable next", false, "prefixed", "bound", true, "prefixed"},
      {"bound variable before the file", false, nullptr, "bound", true, "bound"},
      {"empty bound variable is unset", false, nullptr, "", true, "file"},
      {"flag default last", false, nullptr, nullptr, false, "flag-default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MapEnvironment env;
    if (c.prefixed) env.Set("NORVANE_KUBECONFIG", c.prefixed);
    if (c.bound) env.Set("KUBECONFIG", c.bound);
    Store store(&env);
    store.SetEnvPrefix("NORVANE");
    store.AutomaticEnv();
    FakeFlag flag{c.flag_changed, Value(c.flag_changed ? "flag" : "flag-default")};
    store.BindFlag("kubeconfig", flag.Binding());
    // The mixed-case key must land on the same entry as the "kubeconfig" flag and file member, or
    // the bound variable would never be found.
    store.BindEnv("KubeConfig", "KUBECONFIG");
    if (c.file) store.SetFileValues(doc::Map{{"kubeconfig", "file"}});
    EXPECT_EQ(store.GetString("kubeconfig"), c.want);
  }
  // Without automatic lookup the bound name still counts; it is never prefixed.
  sys::MapEnvironment env{{"KUBECONFIG", "bound"}, {"NORVANE_KUBECONFIG", "prefixed"}};
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  EXPECT_FALSE(store.IsSet("kubeconfig"));
  store.BindEnv("kubeconfig", "KUBECONFIG");
  EXPECT_TRUE(store.IsSet("kubeconfig"));
  EXPECT_EQ(store.GetString("kubeconfig"), "bound");
  // A bound variable that has a value makes its key appear in AllKeys, even though no other layer
  // names it.
  EXPECT_EQ(store.AllKeys(), std::vector<std::string>{"kubeconfig"});
}

// Every way in and every read uses a different letter case for the same key, and all must meet in
// one lower-case form, which is also the form AllKeys lists.
TEST(StoreKeys, CaseInsensitiveEverywhere) {
  sys::MapEnvironment env{{"NORVANE_ACCESS_TOKEN_ID", "from-env"}};
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  store.AutomaticEnv();
  store.SetFileValues(doc::Map{{"Server", "https://file"}, {"Nested", doc::Map{{"Inner", 1}}}});
  store.Set("Output-Format", "yaml");
  FakeFlag flag{true, Value(true)};
  store.BindFlag("Verbose", flag.Binding());

  EXPECT_EQ(store.GetString("OUTPUT-FORMAT"), "yaml");
  EXPECT_EQ(store.GetString("server"), "https://file");
  EXPECT_EQ(store.GetString("SERVER"), "https://file");
  EXPECT_EQ(store.GetInt("nested.INNER"), 1);
  EXPECT_TRUE(store.GetBool("verbose"));
  EXPECT_EQ(store.GetString("Access-Token-ID"), "from-env");
  // "access-token-id" is missing although it was just read: a variable found by automatic lookup
  // answers when its key is asked for, but does not add the key to the list.
  EXPECT_EQ(store.AllKeys(), (std::vector<std::string>{"nested.inner", "output-format", "server", "verbose"}));
}

// The name is the prefix, an underscore and the key in upper case, with hyphens turned into
// underscores. Dots stay as they are, so "profiles.default" gives NORVANE_PROFILES.DEFAULT, and
// without a prefix there is no leading underscore.
TEST(StoreKeys, EnvVarNames) {
  Store store;
  store.SetEnvPrefix("NORVANE");
  EXPECT_EQ(store.EnvVarName("output-format"), "NORVANE_OUTPUT_FORMAT");
  EXPECT_EQ(store.EnvVarName("access-token-id"), "NORVANE_ACCESS_TOKEN_ID");
  EXPECT_EQ(store.EnvVarName("auth-server"), "NORVANE_AUTH_SERVER");
  EXPECT_EQ(store.EnvVarName("auth_server"), "NORVANE_AUTH_SERVER");
  EXPECT_EQ(store.EnvVarName("Verbose"), "NORVANE_VERBOSE");
  EXPECT_EQ(store.EnvVarName("profiles.default"), "NORVANE_PROFILES.DEFAULT");
  store.SetEnvPrefix("");  // ignored, the prefix stays
  EXPECT_EQ(store.EnvVarName("raw"), "NORVANE_RAW");
  EXPECT_EQ(Store().EnvVarName("server-index"), "SERVER_INDEX");

  sys::MapEnvironment env{{"NORVANE_AUTH_SERVER", "https://auth"}};
  Store both(&env);
  both.SetEnvPrefix("NORVANE");
  both.AutomaticEnv();
  EXPECT_EQ(both.GetString("auth-server"), "https://auth");
  // Both spellings give NORVANE_AUTH_SERVER, so a single variable answers two different keys.
  EXPECT_EQ(both.GetString("auth_server"), "https://auth");
}

// Dots in a key step into nested maps, and each layer is searched for the whole path. That is why
// an explicit token leaves its sibling "type" readable from the file.
TEST(StoreKeys, NestedMembersThroughSetAndFile) {
  Store store;
  store.SetFileValues(doc::Map{
      {"profiles", doc::Map{{"Default", doc::Map{{"token", "file-a"}, {"type", "user"}}},
                            {"other", doc::Map{{"token", "file-b"}}}}},
      {"a.b", "dotted member"},
      {"hosts", doc::List{doc::Map{{"name", "h0"}}, doc::Map{{"name", "h1"}}}},
  });
  store.Set("profiles.default.token", "explicit-a");
  store.SetDefault("profiles.third.token", "default-c");

  EXPECT_EQ(store.GetString("profiles.default.token"), "explicit-a");
  EXPECT_EQ(store.GetString("profiles.default.type"), "user");  // a sibling still comes from the file
  EXPECT_EQ(store.GetString("profiles.other.token"), "file-b");
  EXPECT_EQ(store.GetString("profiles.third.token"), "default-c");
  // The file has one member literally named "a.b" and no map "a", so the lookup must also match
  // names that contain dots.
  EXPECT_EQ(store.GetString("a.b"), "dotted member");
  // A number in the path picks a list element, counting from zero; an index past the end, such as
  // 2 in this list of two, reads as unset.
  EXPECT_EQ(store.GetString("hosts.1.name"), "h1");
  EXPECT_FALSE(store.IsSet("hosts.2.name"));
  // A map-valued key is the map of the strongest layer that has it.
  EXPECT_EQ(*store.Get("profiles"), Value(doc::Map{{"default", doc::Map{{"token", "explicit-a"}}}}));
  // Set and SetDefault of a map lower-case its keys.
  store.Set("Block", doc::Map{{"Inner", doc::Map{{"KEY", "v"}}}});
  EXPECT_EQ(store.GetString("block.inner.key"), "v");
}

// Once a stronger layer holds a plain value at a path, weaker layers must not supply anything
// below it. Otherwise "profiles" would be text and a map at the same time.
TEST(StoreKeys, ScalarHidesDeeperKeysOfWeakerLayers) {
  sys::MapEnvironment env;
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  store.AutomaticEnv();
  store.SetFileValues(doc::Map{{"profiles", doc::Map{{"x", doc::Map{{"token", "t"}}}}}});
  EXPECT_EQ(store.GetString("profiles.x.token"), "t");
  env.Set("NORVANE_PROFILES", "flat");
  EXPECT_FALSE(store.IsSet("profiles.x.token"));
  // The variable has to go first, or it would still hide the path and the next check would prove
  // nothing about Set.
  env.Unset("NORVANE_PROFILES");
  store.Set("profiles.x", "flat");
  EXPECT_FALSE(store.IsSet("profiles.x.token"));
  EXPECT_EQ(store.GetString("profiles.x"), "flat");
  // Setting below a scalar turns it back into a map.
  store.Set("profiles.x.token", "new");
  EXPECT_EQ(store.GetString("profiles.x.token"), "new");
}

// A null member in the file neither blocks a default nor appears in the merged settings, so a file
// holding only nulls gives an empty map.
TEST(StoreKeys, NullCountsAsAbsent) {
  Store store;
  store.SetFileValues(doc::Map{{"query", nullptr}});
  store.SetDefault("query", "fallback");
  EXPECT_EQ(store.GetString("query"), "fallback");
  Store bare;
  bare.SetFileValues(doc::Map{{"query", nullptr}});
  EXPECT_FALSE(bare.Get("query").has_value());
  EXPECT_EQ(bare.AllSettings(), Value::EmptyMap());
}

// The token cache is rewritten from AllSettings: a member named "" (at any
// depth) must keep its place rather than vanish from the file.
TEST(StoreSettings, MembersNamedEmptyKeepTheirPlace) {
  Value file = doc::Map{{"", doc::Map{{"a", 1}, {"", doc::Map{{"b", 2}}}}}, {"c", doc::Map{{"", 3}}}};
  Store store;
  store.SetFileValues(file);
  // Names are joined with dots even when empty: "" inside "" holding "b" becomes "..b", and the
  // empty member of "c" becomes "c.". Dropping empty parts would merge different members.
  EXPECT_EQ(store.AllKeys(), (std::vector<std::string>{"..b", ".a", "c."}));
  EXPECT_EQ(store.AllSettings(), file);
  EXPECT_EQ(store.GetInt(".a"), 1);
}

// Only leaves are listed, each with the value of its strongest layer. The empty map has no leaf
// and disappears, and the variable whose key no other layer knows is left out, while "server" is
// known from the file and so takes its value from the environment.
TEST(StoreSettings, AllKeysAndAllSettingsMergeEveryLayer) {
  sys::MapEnvironment env{{"NORVANE_ONLY_IN_ENV", "x"}, {"NORVANE_SERVER", "https://env"}};
  Store store(&env);
  store.SetEnvPrefix("NORVANE");
  store.AutomaticEnv();
  store.SetFileValues(doc::Map{{"server", "https://file"},
                               {"profiles", doc::Map{{"default", doc::Map{{"token", "t"}}}}},
                               {"empty", Value::EmptyMap()},
                               {"list", doc::List{1, 2}}});
  store.Set("app-name", "norvane");
  store.Set("profiles.default.expires", "2030");
  store.SetDefault("server-index", 0);
  FakeFlag verbose{false, Value(false)};
  // This flag is never given, yet its key and default must show up in both results.
  store.BindFlag("verbose", verbose.Binding());

  EXPECT_EQ(store.AllKeys(), (std::vector<std::string>{"app-name", "list", "profiles.default.expires",
                                                       "profiles.default.token", "server", "server-index",
                                                       "verbose"}));
  Value want = doc::Map{
      {"app-name", "norvane"},
      {"list", doc::List{1, 2}},
      {"profiles", doc::Map{{"default", doc::Map{{"expires", "2030"}, {"token", "t"}}}}},
      {"server", "https://env"},
      {"server-index", 0},
      {"verbose", false},
  };
  EXPECT_EQ(store.AllSettings(), want);
}

TEST(StoreSettings, WriteJsonFileReplacesTheFileAtomically) {
  testing::TempDir dir;
  auto path = dir.Write("cache.json", "{\"old\": true}");
  // Holding the old file open lets the test read its content after the replacement. It also keeps
  // its inode number in use, so the new file cannot be given the same one and the inode comparison
  // below means something.
  int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  Store cache;
  cache.SetFileValues(doc::Map{{"profiles", doc::Map{{"Default", doc::Map{{"refresh", "r"}}}}}});
  cache.Set("profiles.default.token", "a<b");
  cache.Set("profiles.default.expires", "2030-01-01T00:00:00Z");
  ASSERT_TRUE(cache.WriteJsonFile(path).has_value());

  // The text fixes the whole format: sorted keys in lower case, two-space indents, "<" written as
  // an escape and no newline at the end. Members from the file and from Set share one map.
  EXPECT_EQ(testing::ReadFile(path),
            "{\n"
            "  \"profiles\": {\n"
            "    \"default\": {\n"
            "      \"expires\": \"2030-01-01T00:00:00Z\",\n"
            "      \"refresh\": \"r\",\n"
            "      \"token\": \"a\\u003cb\"\n"
            "    }\n"
            "  }\n"
            "}");
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The written file must be open to its owner alone, since it can hold tokens.
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over, never truncated in place
  char buf[32] = {};
  // The old text is 13 bytes long. The read leaves the last byte of the zeroed buffer alone, so
  // the string comparison finds a terminator.
  EXPECT_EQ(::read(reader, buf, sizeof buf - 1), 13);
  EXPECT_STREQ(buf, "{\"old\": true}");
  ::close(reader);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// The target's directory does not exist and must not be created. The error has to name that
// directory and give the system's reason.
TEST(StoreSettings, WriteJsonFileReportsTheFailure) {
  testing::TempDir dir;
  Store store;
  store.Set("a", 1);
  auto missing = dir.path() / "no-such-dir" / "cache.json";
  auto st = store.WriteJsonFile(missing);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().text().find((dir.path() / "no-such-dir").string()), std::string::npos) << st.error().text();
  EXPECT_NE(st.error().text().find("no such file or directory"), std::string::npos) << st.error().text();
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(StoreSettings, TenThousandLevelsDoNotExhaustTheStack) {
  std::string key = "k";
  // The key starts with one "k", so counting from 1 gives exactly 10,000 parts.
  for (int i = 1; i < 10000; ++i) key += ".k";
  Store store;
  store.Set(key, "deep");
  EXPECT_EQ(store.GetString(key), "deep");
  EXPECT_EQ(store.AllKeys(), std::vector<std::string>{key});
  Value all = store.AllSettings();
  const Value* v = &all;
  // The walk stops at the first missing level, so a tree that is too shallow fails the assertion
  // below instead of dereferencing null.
  for (int i = 0; i < 10000 && v != nullptr; ++i) v = v->find("k");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->as_string(), "deep");

  // The nested value goes back in as a file layer, which sends the same depth through
  // SetFileValues and a lookup in that layer.
  Store file_store;
  file_store.SetFileValues(all);
  EXPECT_EQ(file_store.GetString(key), "deep");
  // The path goes one step below a string, which reads as unset.
  EXPECT_FALSE(file_store.IsSet(key + ".below"));
}

}  // namespace
}  // namespace nv::config

namespace nv::config {
namespace {

TEST(StoreThreads, ReadsWhileDefaultsAreAdded) {
  // A race shows only now and then; a few rounds make a missing lock crash here most runs.
  // Each read walks every member, so the cost grows with the square of the members:
  // 1,500 of them still see the table grow (and move) many times under the reader.
  constexpr int kMembers = 1500;
  for (int round = 0; round < 5; ++round) {
    Store store;
    // Added before the reader starts, so the value must be right from its very first read.
    store.SetDefault("k0", "first");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // The reader only counts wrong answers in an atomic; the checks run on the main thread after
    // the join.
    std::thread reader([&] {
      while (!done.load()) {
        if (store.GetString("k0") != "first") ++wrong;
        if (store.IsSet("not-there")) ++wrong;  // walks every member while they move
        if (store.AllKeys().empty()) ++wrong;
      }
    });
    for (int i = 1; i < kMembers; ++i) store.SetDefault("k" + std::to_string(i), i);
    done = true;
    // The thread uses the store and both atomics by reference, so it must end before they go out
    // of scope.
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // "k0" plus "k1" to "k1499" make 1,500 keys, so no added default was lost.
    EXPECT_EQ(store.AllKeys().size(), static_cast<size_t>(kMembers));
  }
}

}  // namespace
}  // namespace nv::config
