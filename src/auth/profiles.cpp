#include "auth/profiles.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <unordered_set>
#include <vector>

#include "config/cast.hpp"
#include "config/config_file.hpp"
#include "config/flags.hpp"
#include "config/go_text.hpp"
#include "config/key_path.hpp"
#include "doc/json.hpp"
#include "io/visible_text.hpp"
#include "sys/file_io.hpp"
#include "sys/lock_file.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kCredentialsName = "credentials";
constexpr std::string_view kCredentialsFile = "credentials.json";
// Writers hold the lock for the few milliseconds of a read, merge and rename;
// a whole script's worth of add-profile runs queue behind one another well within this.
constexpr std::chrono::milliseconds kLockWait{10000};
// The store reads nothing nested deeper; a rewrite must not accept what a read ignores.
constexpr size_t kMaxKeyDepth = 10000;

// Profiles are read from the whole `profiles` object rather than key by key:
// add-profile replaces that object in the store's explicit layer, so reading
// it whole sees the profiles just added together with the ones from the file.
doc::Value ProfilesObject(const config::Store& credentials) {
  auto v = credentials.Get("profiles");
  if (!v || !v->is_map()) return doc::Value::EmptyMap();
  return std::move(*v);
}

Profile EnvironmentProfile(const config::Store& cfg) {
  Profile p;
  p["type"] = "token";
  p["token_id"] = cfg.GetString("access-token-id");
  p["token_secret"] = cfg.GetString("access-token-secret");
  if (cfg.IsSet("organization-id")) p["organization_id"] = cfg.GetString("organization-id");
  p["auth_server"] = cfg.IsSet("auth-server") ? cfg.GetString("auth-server") : std::string(kDefaultAuthServer);
  return p;
}

Profile FileProfile(const AuthWorld& world) {
  Profile p;
  if (world.credentials == nullptr) return p;
  doc::Value profiles = ProfilesObject(*world.credentials);
  const doc::Value* entry = profiles.find(ProfileName(world.config->GetString("profile")));
  if (entry != nullptr && entry->is_map()) {
    // Numbers and booleans read as their text; lists, maps and null as "".
    for (const auto& m : entry->as_map()) p[m.key.str()] = config::CastToString(m.value);
  }
  return p;
}

}  // namespace

void InitCredentialsFile(AuthWorld& world, cli::Command& root) {
  if (world.credentials != nullptr && !world.config_dir.empty()) {
    world.credentials->ReadConfigFile(world.config_dir, kCredentialsName);
  }
  config::AddGlobalFlag(*world.config, root, "profile", "", "Credentials profile to use for authentication",
                        doc::Value("default"));
  root.PersistentFlags().Lookup("profile")->CompleteWith(
      [&world](std::string_view partial) { return ProfileCandidates(world, partial); });
}

cli::Completions ProfileCandidates(const AuthWorld& world, std::string_view partial) {
  cli::Completions out;
  out.directive = cli::kCompDirectiveNoFileComp;
  doc::Value profiles = listProfilesData(world);
  for (const doc::Value& p : profiles.as_list()) {
    std::string name(p.find("name")->as_string());
    if (!name.starts_with(partial)) continue;
    const doc::Value* type = p.find("type");
    std::string line = io::ReplaceControls(name);
    if (type != nullptr && type->is_string()) line += "\t" + io::ReplaceControls(type->as_string());
    out.lines.push_back(std::move(line));
  }
  return out;
}

Profile GetProfile(const AuthWorld& world) {
  const config::Store& cfg = *world.config;
  if (cfg.IsSet("access-token-id") && cfg.IsSet("access-token-secret")) return EnvironmentProfile(cfg);

  Profile p = FileProfile(world);
  if (cfg.IsSet("organization-id")) p["organization_id"] = cfg.GetString("organization-id");
  if (cfg.IsSet("auth-server") && !p.contains("auth_server")) p["auth_server"] = cfg.GetString("auth-server");
  return p;
}

doc::Value listProfilesData(const AuthWorld& world) {
  doc::List out;
  if (world.credentials == nullptr) return doc::Value(std::move(out));
  doc::Value profiles = ProfilesObject(*world.credentials);
  std::vector<const doc::Map::Member*> sorted;
  for (const auto& m : profiles.as_map()) {
    if (m.value.is_map()) sorted.push_back(&m);
  }
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key.view() < b->key.view(); });
  const std::string active = ActiveProfileName(world);
  for (const doc::Map::Member* m : sorted) {
    doc::Map item;
    item.append("name", doc::Value(m->key));
    for (const auto& field : m->value.as_map()) {
      // The profile's name is its key; a member called "name" must not pass for it.
      if (!field.value.is_string() || field.key.view() == "name") continue;
      bool masked = secretProfileKey(field.key.view()) && !field.value.as_string().empty();
      item.set(field.key.view(), masked ? doc::Value(kMaskedSecret) : field.value);
    }
    // Set last, over a stored member of the name: whether the program uses the profile now.
    item.set("active", doc::Value(m->key.view() == active));
    out.emplace_back(std::move(item));
  }
  return doc::Value(std::move(out));
}

bool secretProfileKey(std::string_view key) {
  std::string lower = config::AsciiLower(key);
  return lower.find("secret") != std::string::npos || lower.find("password") != std::string::npos;
}

std::string ProfileName(std::string_view raw) {
  std::string name = config::AsciiLower(raw);
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

namespace {

// The dotted name of the first member that appears twice in one object of a
// JSON text (names compared as decoded, escapes and bytes that are no UTF-8
// and all, and ignoring ASCII case, as the store reads them); empty when none does. A decoded document
// keeps only one of the two, so a rewrite would silently drop the other.
// `text` is known to be valid JSON.
std::string FirstRepeatedMember(std::string_view text) {
  struct Level {
    bool object;
    bool want_key;
    std::string path;
    std::unordered_set<std::string> keys;
  };
  std::vector<Level> stack;
  std::string last_key_path;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (stack.empty() || !stack.back().object || !stack.back().want_key) continue;
      Level& level = stack.back();
      std::string_view literal = text.substr(start, i - start);
      std::string name(literal);
      bool plain = std::all_of(literal.begin(), literal.end(),
                               [](char ch) { return ch != '\\' && static_cast<unsigned char>(ch) < 0x80; });
      if (!plain) {
        // "t\u0065am" names "team", and bytes that are not UTF-8 read as U+FFFD:
        // the literal, quotes included, decoded as the reader does.
        if (auto decoded = doc::ParseJson(text.substr(start - 1, i - start + 2)); decoded && decoded->is_string())
          name = decoded->as_string();
      }
      std::string key = config::AsciiLower(name);
      last_key_path = level.path.empty() ? key : level.path + "." + key;
      if (!level.keys.insert(key).second) return last_key_path;
      level.want_key = false;
    } else if (c == '{' || c == '[') {
      bool in_list = !stack.empty() && !stack.back().object;
      stack.push_back(Level{c == '{', c == '{', in_list ? stack.back().path : last_key_path, {}});
    } else if (c == '}' || c == ']') {
      if (!stack.empty()) stack.pop_back();
    } else if (c == ',' && !stack.empty() && stack.back().object) {
      stack.back().want_key = true;
    }
  }
  return {};
}

Error Unrewritable(const std::filesystem::path& file, const std::string& why) {
  return Error::New("credentials file " + file.string() + " " + why +
                    "; it was left as it is: fix or remove it, then run the command again");
}

// The credentials file as it is on disk now, keys lower-case as the store
// reads them and everything else (nulls, members of any shape) as written.
// Refuses a file whose rewrite would lose what it holds.
Result<doc::Value> ReadForRewrite(const AuthWorld& world) {
  auto found = config::FindConfigFile(world.config_dir, kCredentialsName);
  if (!found) return doc::Value::EmptyMap();
  std::optional<doc::Value> decoded;
  if (found->format == config::FileFormat::Json) {
    auto text = sys::ReadFileIfExists(found->path);
    if (text && !*text) return doc::Value::EmptyMap();  // removed since the look a moment ago
    if (text) decoded = config::DecodeJsonSettings(**text);
    if (decoded) {
      if (std::string repeated = FirstRepeatedMember(**text); !repeated.empty()) {
        return Fail(Unrewritable(
            found->path, "has the member \"" + repeated + "\" more than once and a rewrite would keep only one"));
      }
    }
  } else {
    decoded = config::DecodeConfigFile(*found, world.env);
  }
  if (!decoded || !config::WithinKeyDepth(*decoded, kMaxKeyDepth)) {
    return Fail(Unrewritable(found->path, "could not be read or parsed"));
  }
  config::LowerKeys(*decoded);
  return std::move(*decoded);
}

// The map at `key` of `parent`, made when missing or null; nullptr when
// something else is there, which is not ours to replace.
doc::Value* MapMember(doc::Value& parent, std::string_view key) {
  doc::Value& member = parent[key];
  if (member.is_null()) member = doc::Value::EmptyMap();
  return member.is_map() ? &member : nullptr;
}

}  // namespace

namespace {

// Rewrites the credentials file under its lock file: `change` edits the
// document as it is on disk now and says whether there is anything to write;
// the result replaces the file and the store's file layer.
using CredentialsChange = std::function<Result<bool>(doc::Value& document, const std::filesystem::path& file)>;

Result<bool> RewriteCredentials(const AuthWorld& world, const CredentialsChange& change) {
  if (world.config_dir.empty()) {
    return Fail("cannot locate the credentials file: the user's configuration directory is unknown");
  }
  if (auto st = sys::MkdirAll(world.config_dir, 0700); !st) return Fail(st.error());
  const std::filesystem::path file = world.config_dir / kCredentialsFile;
  // Another run may be adding or removing its profile right now: the file is
  // re-read under the lock and only our profile changes, so neither write loses the other.
  auto lock = sys::LockFile::Acquire(file, kLockWait);
  if (!lock) return Fail(lock.error());
  auto document = ReadForRewrite(world);
  if (!document) return Fail(document.error());
  auto changed = change(*document, file);
  if (!changed || !*changed) return changed;

  doc::JsonWriteOptions options;
  options.indent = 2;
  options.sort_keys = true;
  options.escape_html = true;  // as Go's encoding/json writes, so files read the same either way
  auto text = doc::ToJson(*document, options);
  if (!text) return Fail(text.error());
  // A linked credentials file (kept in a dotfiles repository, say) stays a link
  // and its target gets the update.
  auto target = sys::FollowLinks(file);
  if (!target) return Fail(target.error());
  if (auto st = sys::WriteFileAtomic(*target, *text); !st) return Fail(st.error());
  world.credentials->SetFileValues(std::move(*document));
  return true;
}

}  // namespace

Status SaveProfile(const AuthWorld& world, std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& values) {
  auto saved = RewriteCredentials(world, [&](doc::Value& document, const std::filesystem::path& file) -> Result<bool> {
    doc::Value* profiles = MapMember(document, "profiles");
    if (profiles == nullptr) return Fail(Unrewritable(file, "has \"profiles\" that is not an object"));
    doc::Value* profile = MapMember(*profiles, name);
    if (profile == nullptr) {
      return Fail(Unrewritable(file, "has the profile \"" + std::string(name) + "\" that is not an object"));
    }
    for (const auto& [key, value] : values) profile->as_map().set(key, doc::Value(value));
    return true;
  });
  if (!saved) return Fail(saved.error());
  return {};
}

Result<bool> DeleteProfile(const AuthWorld& world, std::string_view name) {
  // No file, nothing to remove: the lock would only make the directory.
  if (world.config_dir.empty() || !config::FindConfigFile(world.config_dir, kCredentialsName)) return false;
  return RewriteCredentials(world, [&](doc::Value& document, const std::filesystem::path&) -> Result<bool> {
    doc::Value* profiles = document.find("profiles");
    if (profiles == nullptr || !profiles->is_map()) return false;
    const doc::Value* profile = profiles->find(name);
    if (profile == nullptr || !profile->is_map()) return false;
    return profiles->as_map().erase(name);
  });
}

bool ProfileExists(const AuthWorld& world, std::string_view name) {
  if (world.credentials == nullptr) return false;
  doc::Value profiles = ProfilesObject(*world.credentials);
  const doc::Value* entry = profiles.find(name);
  return entry != nullptr && entry->is_map();
}

std::string ActiveProfileName(const AuthWorld& world) {
  const config::Store& cfg = *world.config;
  if (cfg.IsSet("access-token-id") && cfg.IsSet("access-token-secret")) return {};
  return ProfileName(cfg.GetString("profile"));
}

}  // namespace nv::auth
