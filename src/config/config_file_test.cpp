/*
 * Checks the search for a settings file, the decoding of each form and what a Store holds
 * afterwards. Most tests write files into a temporary directory, let Store::ReadConfigFile find
 * and load them, then query the store with dotted, lower-case keys. Others hand text straight to
 * the TOML and dotenv decoders and compare the resulting map, which shows what the decoder does
 * before a Store merges it. Table-driven tests name the failing row through SCOPED_TRACE or a
 * streamed message.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>

#include "config/store.hpp"
#include "support/temp_dir.hpp"

namespace nv::config {
namespace {

using doc::Value;

// Each row lists the files present, the one the search must stop at and the value "a" must then
// have. The dotenv rows write "A" and still look up "a", so they also depend on the store ignoring
// key case.
TEST(ConfigFileSearch, FirstExistingFileWinsAndStopsTheSearch) {
  struct File {
    const char* name;
    const char* content;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* want_file;  // "" when none is found
    const char* want_a;     // value of key "a", "" when unset
  } cases[] = {
      {"json before yaml", {{"config.json", R"({"a": "json"})"}, {"config.yaml", "a: yaml"}}, "config.json", "json"},
      {"toml before yaml", {{"config.toml", "a = \"toml\""}, {"config.yaml", "a: yaml"}}, "config.toml", "toml"},
      {"yaml before yml", {{"config.yaml", "a: yaml"}, {"config.yml", "a: yml"}}, "config.yaml", "yaml"},
      {"yml", {{"config.yml", "a: yml"}}, "config.yml", "yml"},
      {"dotenv before env", {{"config.dotenv", "A=dotenv"}, {"config.env", "A=env"}}, "config.dotenv", "dotenv"},
      {"env", {{"config.env", "A=env"}}, "config.env", "env"},
      {"ini is found but gives nothing", {{"config.ini", "a=ini"}}, "config.ini", ""},
      {"hcl stops the search before env", {{"config.hcl", "a = 1"}, {"config.env", "A=env"}}, "config.hcl", ""},
      {"broken json does not fall through", {{"config.json", "{\"a\": "}, {"config.yaml", "a: yaml"}},
       "config.json", ""},
      {"json that is not an object", {{"config.json", "[1, 2]"}}, "config.json", ""},
      {"broken yaml", {{"config.yaml", "a: [unclosed"}}, "config.yaml", ""},
      {"broken toml", {{"config.toml", "a = "}}, "config.toml", ""},
      {"a directory is passed over", {{"config.json/keep", ""}, {"config.yaml", "a: yaml"}}, "config.yaml", "yaml"},
      {"other names are not config", {{"settings.json", R"({"a": "x"})"}, {"config", "a: x"}}, "", ""},
      {"none", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory and store for each row keep an earlier row's file from winning the search
    // and its values from lingering.
    testing::TempDir dir;
    for (const File& f : c.files) dir.Write(f.name, f.content);
    Store store;
    auto found = store.ReadConfigFile(dir.path(), "config");
    // The path is expected even when the file gives nothing, as with config.ini or broken JSON; an
    // empty path means that no candidate existed.
    EXPECT_EQ(found, *c.want_file ? dir.path() / c.want_file : std::filesystem::path());
    EXPECT_EQ(store.GetString("a"), c.want_a);
    // An empty want_a also means "not loaded". That covers config.ini, although LoadConfigFile
    // returns an empty map for it rather than an error.
    EXPECT_EQ(store.ConfigFileLoaded(), *c.want_a != '\0');
  }
}

// Why a found file gave nothing, for the warning; a form without a decoder and
// no file at all are not problems.
TEST(ConfigFileSearch, AnIgnoredFileSaysWhy) {
  struct Case {
    const char* file;
    const char* content;
    // The expected start of the message, without the directory. The JSON and YAML syntax rows end
    // at ": " because the wording after it comes from the parser, while the other reasons are
    // fixed text from LoadConfigFile.
    const char* why;  // "" when there is nothing to say
  } cases[] = {
      {"config.json", "{\"a\": ", "config.json: "},
      {"config.json", "[1, 2]", "config.json: its top level is not a map of settings"},
      {"config.yaml", "a: [unclosed", "config.yaml: "},
      {"config.toml", "a = ", "config.toml: it is not valid TOML"},
      {"config.json", "{\"a\": 1}", ""},
      {"config.ini", "a=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.content);
    testing::TempDir dir;
    dir.Write(c.file, c.content);
    Store store;
    store.ReadConfigFile(dir.path(), "config");
    auto problem = store.ConfigFileProblem();
    if (*c.why == '\0') {
      // The streamed *problem is evaluated only when the expectation fails, which is when problem
      // holds a value.
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    // This has to be an ASSERT, since the lines below dereference problem.
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->starts_with((dir.path() / c.why).string())) << *problem;
    // The 2 accounts for the ": " after the path, so a message with nothing behind the colon fails
    // here even though it passes the prefix check.
    EXPECT_GT(problem->size(), (dir.path() / c.file).string().size() + 2) << "no reason given: " << *problem;
  }
}

// A JSON null and a YAML document that is empty or holds only a comment count as loaded with zero
// keys, unlike a broken file, which does not count as loaded.
TEST(ConfigFileSearch, EmptyDocumentsLoadAsNoSettings) {
  // The first element spells out std::pair so that the list has a deducible type; the plain braces
  // after it convert to that type.
  for (auto [name, content] : {std::pair{"config.json", "null"}, {"config.yaml", ""}, {"config.yaml", "# only"}}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    dir.Write(name, content);
    Store store;
    store.ReadConfigFile(dir.path(), "config");
    EXPECT_TRUE(store.ConfigFileLoaded());
    EXPECT_TRUE(store.AllKeys().empty());
  }
}

// One store reads the same file three times. A good reread replaces the old value, "one" by "two";
// a broken one clears the loaded state but leaves the last good values readable.
TEST(ConfigFileSearch, RereadReplacesOnSuccessAndKeepsOnFailure) {
  testing::TempDir dir;
  dir.Write("cache.json", R"({"profiles": {"default": {"token": "one"}}})");
  Store cache;
  cache.ReadConfigFile(dir.path(), "cache");
  EXPECT_EQ(cache.GetString("profiles.default.token"), "one");
  dir.Write("cache.json", R"({"profiles": {"default": {"token": "two"}}})");
  cache.ReadConfigFile(dir.path(), "cache");
  EXPECT_EQ(cache.GetString("profiles.default.token"), "two");
  dir.Write("cache.json", "{");
  cache.ReadConfigFile(dir.path(), "cache");
  // Loaded describes the latest read, not whether the store has values, so it is false here while
  // the token is still "two".
  EXPECT_FALSE(cache.ConfigFileLoaded());
  EXPECT_EQ(cache.GetString("profiles.default.token"), "two");
}

TEST(ConfigFileDecode, DeepFilesAreWalkedWithoutRecursion) {
  // Builds {"K": {"K": ... "deep"}} 9000 levels down and the matching path "k.k...k". Code that
  // recursed once per level could exhaust the stack on such input.
  const int depth = 9000;
  std::string json, key;
  for (int i = 0; i < depth; ++i) {
    json += "{\"K\": ";
    key += i == 0 ? "k" : ".k";
  }
  json += "\"deep\"" + std::string(depth, '}');
  testing::TempDir dir;
  dir.Write("config.json", json);
  Store store;
  store.ReadConfigFile(dir.path(), "config");
  ASSERT_TRUE(store.ConfigFileLoaded());
  EXPECT_EQ(store.GetString(key), "deep");
  // Only the leaf is listed as a key; the 8999 maps above it are not.
  EXPECT_EQ(store.AllKeys(), std::vector<std::string>{key});

  // Member names full of dots would nest far deeper once merged: refused.
  dir.Write("config.json", "{\"a\": {\"" + std::string(2000000, '.') + "\": 1}}");
  store.ReadConfigFile(dir.path(), "config");
  EXPECT_FALSE(store.ConfigFileLoaded());
  // config.json comes before config.env in the search order, so it has to go or the dotenv file
  // would never be reached.
  std::filesystem::remove(dir.path() / "config.json");
  dir.Write("config.env", "A" + std::string(20000, '.') + "B=1\n");
  store.ReadConfigFile(dir.path(), "config");
  EXPECT_FALSE(store.ConfigFileLoaded());
}

TEST(ConfigFileDecode, DeepTomlKeysDecodeUpToTheLimitAndNoFurther) {
  // Builds a key with the given number of segments: dotted(3) is "k.k.k".
  auto dotted = [](int segments) {
    std::string key = "k";
    for (int i = 1; i < segments; ++i) key += ".k";
    return key;
  };
  // 10000 segments must decode and 1000000 must be refused, both as a key and as a table header.
  // The exact limit lies somewhere between and is not pinned down here.
  auto v = DecodeTomlSettings(dotted(10000) + " = \"deep\"\n");
  ASSERT_TRUE(v.has_value());
  Store store;
  store.SetFileValues(std::move(*v));
  EXPECT_EQ(store.GetString(dotted(10000)), "deep");
  EXPECT_EQ(DecodeTomlSettings(dotted(1000000) + " = 1\n"), std::nullopt);
  EXPECT_EQ(DecodeTomlSettings("[" + dotted(1000000) + "]\n"), std::nullopt);
}

// The same settings written in both forms must answer the same lookups, so the expectations are
// shared by the two files.
TEST(ConfigFileDecode, JsonAndYamlNestKeysLowerCased) {
  const char* json = R"({"Output-Format": "yaml", "Profiles": {"Default": {"Token_ID": "id", "n": 3}},
                         "servers": [{"URL": "https://a"}]})";
  const char* yaml =
      "Output-Format: yaml\n"
      "Profiles:\n"
      "  Default:\n"
      "    Token_ID: id\n"
      "    n: 3\n"
      "servers:\n"
      "  - URL: https://a\n";
  for (auto [name, content] : {std::pair{"config.json", json}, {"config.yaml", yaml}}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    dir.Write(name, content);
    Store store;
    store.ReadConfigFile(dir.path(), "config");
    EXPECT_EQ(store.GetString("output-format"), "yaml");
    EXPECT_EQ(store.GetString("profiles.default.token_id"), "id");
    // The upper-case path shows that the lookup folds case as well, not just the keys taken from
    // the file.
    EXPECT_EQ(store.GetInt("PROFILES.DEFAULT.N"), 3);
    EXPECT_EQ(store.GetString("servers.0.url"), "https://a");  // keys inside lists are lower-cased too
  }
}

TEST(ConfigFileDecode, TomlTablesArraysAndDates) {
  auto v = DecodeTomlSettings(R"(
title = "norvane"
ratio = 0.5
"dotted.name" = true

[Server]
Port = 8080
hosts = ["a", "b"]
nested = { deep = { x = 1 } }

[[profiles]]
name = "p1"
when = 1979-05-27T07:32:00.25-07:00
day = 1979-05-27
at = 07:32:00
local = 1979-05-27T07:32:00

[[profiles]]
name = "p2"
)");
  ASSERT_TRUE(v.has_value());
  // The decoder itself keeps the case of keys, leaves the quoted "dotted.name" as one flat key and
  // turns dates and times into text as written. Folding and splitting keys is left to the Store.
  Value want = doc::Map{
      {"title", "norvane"},
      {"ratio", 0.5},
      {"dotted.name", true},
      {"Server", doc::Map{{"Port", 8080}, {"hosts", doc::List{"a", "b"}},
                          {"nested", doc::Map{{"deep", doc::Map{{"x", 1}}}}}}},
      {"profiles", doc::List{doc::Map{{"name", "p1"},
                                      {"when", "1979-05-27T07:32:00.25-07:00"},
                                      {"day", "1979-05-27"},
                                      {"at", "07:32:00"},
                                      {"local", "1979-05-27T07:32:00"}},
                             doc::Map{{"name", "p2"}}}},
  };
  EXPECT_EQ(*v, want);
  EXPECT_TRUE(v->find("Server")->find("Port")->is_int());

  Store store;
  store.SetFileValues(*v);
  EXPECT_EQ(store.GetInt("server.port"), 8080);
  // The flat key is reachable as a dotted path once the store has taken the values in.
  EXPECT_TRUE(store.GetBool("dotted.name"));
  // List elements are addressed by a zero-based index, so 1 is the second [[profiles]] table.
  EXPECT_EQ(store.GetString("profiles.1.name"), "p2");
  EXPECT_EQ(DecodeTomlSettings("[a]\nx = 1\n[a]\nx = 2\n"), std::nullopt);  // a table defined twice
}

TEST(ConfigFileDecode, DotenvReadsLikeGotenv) {
  // HOME is found here, while PLAIN is not and falls back to the file's earlier entry. EMPTY is
  // set but empty, so it expands to nothing just as the unknown name does, which gives "||" for
  // FROMENV.
  sys::MapEnvironment env{{"HOME", "/home/u"}, {"EMPTY", ""}};
  auto v = DecodeDotenvSettings(
      "\xEF\xBB\xBF# settings\r\n"
      "\n"
      "PLAIN=value\n"
      "export EXPORTED=yes\n"
      "SPACED = padded  \n"
      "COMMENTED=value # a comment\n"
      "HASH=a#b\n"
      "DQ=\"two\\nlines \\\"quoted\\\" # kept\"\n"
      "SQ='literal $HOME \\n'\n"
      "YAMLISH: colon form\n"
      "EMPTYVAL=\n"
      "MULTI=\"first\n"
      "second\"\n"
      "dotted.key=d\n"
      "EXPAND=${HOME}/x-$PLAIN-\\$PLAIN\n"
      "FROMENV=$EMPTY|$UNKNOWN|\n",
      &env);
  ASSERT_TRUE(v.has_value());
  // For EXPAND, ${HOME} gives /home/u, $PLAIN gives value, and the escaped \$PLAIN stays as the
  // text $PLAIN. HASH ends at "a" because an unquoted value stops at "#" even without a space
  // before it.
  Value want = doc::Map{
      {"PLAIN", "value"},
      {"EXPORTED", "yes"},
      {"SPACED", "padded"},
      {"COMMENTED", "value"},
      {"HASH", "a"},
      {"DQ", "two\nlines \"quoted\" # kept"},
      {"SQ", "literal $HOME \\n"},
      {"YAMLISH", "colon form"},
      {"EMPTYVAL", ""},
      {"MULTI", "first\nsecond"},
      {"dotted.key", "d"},
      {"EXPAND", "/home/u/x-value-$PLAIN"},
      {"FROMENV", "||"},
  };
  EXPECT_EQ(*v, want);
}

TEST(ConfigFileDecode, DotenvRejectsTheWholeFileOnABadLine) {
  // In turn: no separator at all, a quote still open at the end of the text, an export without
  // "=", and a colon without a blank after it. The valid A=1 before the first bad line is
  // discarded too.
  for (const char* text : {"A=1\njust words\n", "A=\"never closed\nB=2\n", "export A\n", "A:nospace\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DecodeDotenvSettings(text, nullptr), std::nullopt);
  }
}

// Files that once stopped the program or took gigabytes: each decodes to nothing.
TEST(ConfigFileDecode, HostileFilesDecodeToNothing) {
  // After n lines A holds 2^n - 1 characters: 1, 3, 7 and so on. Nineteen lines add 1048536 bytes
  // by expansion, just under the cap of 1048576, so the twentieth is refused long before the
  // fortieth.
  std::string doubling;
  for (int i = 0; i < 40; ++i) doubling += "A=${A}${A}x\n";
  // The decoders run while this table is being built, so the loop below only compares results. The
  // row with NULs passes an explicit length because a string built from a bare pointer would end
  // at the first NUL.
  struct Case {
    const char* name;
    std::optional<doc::Value> decoded;
  } cases[] = {
      {"toml: open table header at the end", DecodeTomlSettings("[\n")},
      {"toml: open header without a newline", DecodeTomlSettings("[")},
      {"toml: non-ASCII table name", DecodeTomlSettings("[\xc3\xa9]\n")},
      {"toml: stray closing brackets", DecodeTomlSettings("]#+-[[")},
      // The library reached undefined behaviour on these (asking whether U+FE7F
      // or U+FEF9 is white space); the first two are what fuzzing found.
      {"toml: non-ASCII after a backslash in an unclosed multi-line string",
       DecodeTomlSettings("\"\"\"\\nn\\\xef\xb9\xbfu}")},
      {"toml: non-ASCII in an unclosed string after NULs",
       DecodeTomlSettings(std::string("\"=n\"=+\"=\0\0\0~~~\0\0\xef\xbb\xb9\0\0nun\n+\0\0+'u", 31))},
      {"toml: non-ASCII after a backslash in a closed string", DecodeTomlSettings("a = \"x\\\xef\xb9\xbf\"\n")},
      {"toml: a control character", DecodeTomlSettings("a = 1\x01\n")},
      {"toml: a quote inside a bare value", DecodeTomlSettings("ou = 3utp\"\xef\xbb\xab\"=+n\"+\"\n")},
      {"toml: a broken escape before non-ASCII text", DecodeTomlSettings("a = \":\\:::\xc6\xbd:::\"\n")},
      {"toml: non-ASCII text in what looks like a string inside a bare value",
       DecodeTomlSettings("\"=n\"=+\"=\"=+:'UUn\"=+\"=+'{\"\"{=:::::::::=\":\xc6\xbd:\"j3on\", \"::$:=ser\"$:=\n")},
      {"toml: invalid UTF-8 in a string", DecodeTomlSettings("a = \"\xc3\"\n")},
      {"dotenv: values that double each line", DecodeDotenvSettings(doubling, nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decoded, std::nullopt) << c.name;
  // Non-ASCII text stays welcome where TOML allows it: in strings and comments,
  // literal strings keeping their backslashes and quotes.
  auto t = DecodeTomlSettings(R"(# café
name = "café \\ 😀"
note = 'C:\naïve "x"'
long = """
ÿ
"""
raw = '''
É\t """'''
)");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ((*t)["name"].as_string(), "café \\ 😀");
  EXPECT_EQ((*t)["note"].as_string(), R"(C:\naïve "x")");
  // TOML drops the line break right after the opening quotes but keeps the one before the closing
  // quotes.
  EXPECT_EQ((*t)["long"].as_string(), "ÿ\n");
  EXPECT_EQ((*t)["raw"].as_string(), R"(É\t """)");
  // Expansion within the bound still works.
  auto v = DecodeDotenvSettings("A=ab\nB=${A}${A}${A}\n", nullptr);
  ASSERT_TRUE(v.has_value());
  // Three copies of "ab" take 6 bytes from the expansion budget.
  EXPECT_EQ((*v)["B"].as_string(), "ababab");
}

TEST(ConfigFileDecode, DotenvKeysAreSettingsKeys) {
  testing::TempDir dir;
  // The key scan stops at "-", where neither "=" nor ":" follows, so the first line fails and
  // takes the two valid lines with it.
  dir.Write("config.env", "OUTPUT-FORMAT=yaml\nVERBOSE=true\nPROFILES.DEFAULT.TOKEN=t\n");
  Store store;
  store.ReadConfigFile(dir.path(), "config");
  // "-" is not a key character in this form, so the line does not parse and nothing loads.
  EXPECT_FALSE(store.ConfigFileLoaded());
  dir.Write("config.env", "VERBOSE=true\nPROFILES.DEFAULT.TOKEN=t\n");
  store.ReadConfigFile(dir.path(), "config");
  EXPECT_TRUE(store.GetBool("verbose"));
  EXPECT_EQ(store.GetString("profiles.default.token"), "t");
  // Dotted keys become nested maps with lower-cased names. The value stays the string "true",
  // which GetBool above converts when asked.
  EXPECT_EQ(store.AllSettings(), Value(doc::Map{{"profiles", doc::Map{{"default", doc::Map{{"token", "t"}}}}},
                                                {"verbose", "true"}}));
}

}  // namespace
}  // namespace nv::config
