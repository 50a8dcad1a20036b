// The credentials file and the token cache as other runs and the user left
// them (any bytes). Properties: adding a profile either refuses, leaving the
// file as it was, or rewrites it with every other member unchanged, the
// profile's own earlier members included; it never accepts a file that names
// one member twice (a rewrite would keep only one). Storing a token keeps
// every setting of the cache outside its own entry as readers see it.
#include <set>
#include <string>
#include <vector>

#include "auth/profiles.hpp"
#include "auth/token_cache.hpp"
#include "config/config_file.hpp"
#include "config/key_path.hpp"
#include "config/store.hpp"
#include "doc/json.hpp"
#include "fuzz_check.hpp"
#include "fuzz_files.hpp"

namespace {

using nv::doc::Value;
using nv::fuzz::SameDoc;
using nv::fuzz::Show;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Whether one object of the JSON text names a member twice, names compared
// after their escapes are decoded and ASCII case folded (as the store reads
// them). Written apart from the program's own check on purpose.
bool RepeatsAMember(std::string_view text) {
  std::vector<std::set<std::string>> objects;  // one per open bracket; lists get one never used
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{' || c == '[') {
      objects.emplace_back();
    } else if (c == '}' || c == ']') {
      if (!objects.empty()) objects.pop_back();
    } else if (c == '"') {
      size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      std::string_view literal = text.substr(start, i - start + 1);
      size_t next = text.find_first_not_of(" \t\r\n", i + 1);
      if (next == std::string_view::npos || text[next] != ':' || objects.empty()) continue;
      auto name = nv::doc::ParseJson(literal);
      if (name && !objects.back().insert(Lower(std::string(name->as_string()))).second) return true;
    }
  }
  return false;
}

void CheckSaveProfile(std::string_view text) {
  const std::filesystem::path dir = nv::fuzz::ScratchDir() / "config";
  const std::filesystem::path file = dir / "credentials.json";
  std::filesystem::remove_all(dir);
  nv::fuzz::WriteWhole(file, text);
  nv::config::Store credentials;
  nv::auth::AuthWorld world;
  world.credentials = &credentials;
  world.config_dir = dir;

  auto saved = nv::auth::SaveProfile(world, "fuzz", {{"token_id", "fuzz-id"}});
  if (!saved) {
    FUZZ_CHECK(nv::fuzz::ReadWhole(file) == text, "a refused rewrite changed the file: " + saved.error().text());
    return;
  }
  std::optional<Value> before = nv::config::DecodeJsonSettings(text);
  FUZZ_CHECK(before.has_value() || text.find_first_not_of(" \t\r\n") == std::string_view::npos,
             "a file that does not decode was rewritten");
  FUZZ_CHECK(!RepeatsAMember(text), "a file naming a member twice was rewritten, keeping one of the two");
  Value old = before ? *before : Value::EmptyMap();
  nv::config::LowerKeys(old);
  std::string written = nv::fuzz::ReadWhole(file);
  auto after = nv::doc::ParseJson(written);
  FUZZ_CHECK(after.has_value() && after->is_map(), "the rewrite is not a JSON object: " + written);

  for (const auto& m : old.as_map()) {
    const Value* now = after->find(m.key.view());
    if (m.key.view() == "profiles") continue;
    FUZZ_CHECK(now != nullptr && SameDoc(m.value, *now), "member " + m.key.str() + " changed: " + Show(m.value));
  }
  const Value* old_profiles = old.find("profiles");
  const Value* profiles = after->find("profiles");
  FUZZ_CHECK(profiles != nullptr && profiles->is_map(), "no profiles object after the rewrite: " + written);
  if (old_profiles != nullptr && old_profiles->is_map()) {
    for (const auto& m : old_profiles->as_map()) {
      const Value* now = profiles->find(m.key.view());
      FUZZ_CHECK(now != nullptr, "profile " + m.key.str() + " was dropped");
      if (m.key.view() != "fuzz") {
        FUZZ_CHECK(SameDoc(m.value, *now), "profile " + m.key.str() + " changed: " + Show(m.value));
        continue;
      }
      if (!m.value.is_map()) continue;  // null: made a map, nothing in it to keep
      for (const auto& own : m.value.as_map()) {
        if (own.key.view() == "token_id") continue;
        const Value* kept = now->find(own.key.view());
        FUZZ_CHECK(kept != nullptr && SameDoc(own.value, *kept), "the profile's own " + own.key.str() + " changed");
      }
    }
  }
  const Value* ours = profiles->find("fuzz");
  FUZZ_CHECK(ours != nullptr && ours->find("token_id") != nullptr && *ours->find("token_id") == Value("fuzz-id"),
             "the new member is missing: " + written);
}

// Whether one key of the store's flat view is a whole-segment prefix of
// another ("a.b" and "a.b.c"): only member names holding dots make that.
bool KeysNestInEachOther(const std::vector<std::string>& keys) {
  std::set<std::string> all(keys.begin(), keys.end());
  for (const std::string& key : all) {
    // Keys sharing the text sort right after it ("a.b" < "a.b!" < "a.b.c").
    for (auto it = all.upper_bound(key); it != all.end() && it->starts_with(key); ++it)
      if (it->starts_with(key + ".")) return true;
  }
  return false;
}

void CheckTokenCache(std::string_view text) {
  const std::filesystem::path dir = nv::fuzz::ScratchDir() / "cache";
  std::filesystem::remove_all(dir);
  nv::fuzz::WriteWhole(dir / "cache.json", text);
  nv::config::Store before;
  before.ReadConfigFile(dir, "cache");
  if (!before.ConfigFileLoaded()) return;  // a file the store cannot read is not ours to keep
  // The store addresses members by dotted paths and writes them back nested,
  // so members whose names hold dots can name one path twice, as a value and
  // as a table ({"a.b": 1, "a": {"b": {"c": 2}}}); only one of them can be
  // written back. The program never writes such names: they are outside what
  // the cache keeps.
  if (KeysNestInEachOther(before.AllKeys())) return;

  nv::config::Store cache;
  nv::auth::AuthWorld world;
  world.cache = &cache;
  world.cache_file = dir / "cache.json";
  const std::string prefix = "profiles.fuzz";
  auto stored = nv::auth::persistTokenToCache(world, prefix, nv::auth::Token{"access", "Bearer", "refresh", {}});
  if (!stored) return;  // settings JSON cannot hold (NaN): refused as a whole, nothing lost

  nv::config::Store after;
  after.ReadConfigFile(dir, "cache");
  FUZZ_CHECK(after.ConfigFileLoaded(), "the rewritten cache does not read: " + nv::fuzz::ReadWhole(dir / "cache.json"));
  for (const std::string& key : before.AllKeys()) {
    // Our entry, and what stood where our entry goes (a non-map "profiles"), are ours to replace.
    if (key == prefix || key.starts_with(prefix + ".") || prefix.starts_with(key + ".")) continue;
    auto was = before.Get(key);
    auto now = after.Get(key);
    FUZZ_CHECK(was.has_value() == now.has_value() && (!was || SameDoc(*was, *now)),
               "cache setting " + key + " was " + (was ? Show(*was) : "missing") + ", is " +
                   (now ? Show(*now) : "missing"));
  }
  FUZZ_CHECK(after.GetString(prefix + ".token") == "access", "our token is not readable after storing it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  if (size > 64 * 1024) return 0;
  CheckSaveProfile(text);
  CheckTokenCache(text);
  return 0;
}
