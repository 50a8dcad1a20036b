/*
 * Resolves each setting at read time by walking the layers from strongest to weakest and taking
 * the first value found. Setters lower-case keys and write into one layer, while the getters all
 * go through Find, which lower-cases its key too, so the two sides meet on the same spelling. At
 * each layer a dotted key can also be stopped by a parent key held there, which hides the weaker
 * layers. Public methods take the lock and private helpers rely on it being held, because a shared
 * mutex must not be locked twice by one thread.
 */
#include "config/store.hpp"

#include <mutex>
#include <utility>

#include "config/cast.hpp"
#include "config/config_file.hpp"
#include "config/go_text.hpp"
#include "config/key_path.hpp"

namespace nv::config {

namespace {
constexpr size_t kMaxKeyDepth = 10000;
}  // namespace

// Keeps the pointer without owning it, so the environment must outlive the store. The three layers
// start as empty maps, not null values, so searches work before anything is loaded.
Store::Store(const sys::Environment* env)
    : env_(env), override_(doc::Value::EmptyMap()), file_(doc::Value::EmptyMap()), defaults_(doc::Value::EmptyMap()) {}

void Store::SetEnvPrefix(std::string prefix) {
  std::unique_lock lock(mu_);
  if (!prefix.empty()) env_prefix_ = std::move(prefix);
}

void Store::AutomaticEnv() {
  std::unique_lock lock(mu_);
  automatic_env_ = true;
}

std::string Store::EnvVarName(std::string_view key) const {
  std::shared_lock lock(mu_);
  return EnvName(key);
}

// Dots are kept: with the prefix "nv", "server.base-url" gives "NV_SERVER.BASE_URL". Characters
// are replaced one for one, so the key part stays as long as the key, which ShadowedByEnv counts
// on.
std::string Store::EnvName(std::string_view key) const {
  std::string name = env_prefix_.empty() ? std::string(key) : env_prefix_ + "_" + std::string(key);
  name = AsciiUpper(name);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// Binding a key again appends another name, whereas BindFlag replaces the earlier flag.
void Store::BindEnv(std::string_view key, std::string env_name) {
  std::unique_lock lock(mu_);
  env_bindings_[AsciiLower(key)].push_back(std::move(env_name));
}

std::optional<std::string> Store::EnvValue(std::string_view name) const {
  if (env_ == nullptr) return std::nullopt;
  auto v = env_->Get(name);
  // An empty variable counts as unset, so `NORVANE_SERVER=` cannot blank a setting.
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::filesystem::path Store::ReadConfigFile(const std::filesystem::path& dir, std::string_view name) {
  auto found = FindConfigFile(dir, name);
  std::optional<doc::Value> decoded;
  std::optional<std::string> problem;
  // A file in an undecodable form skips loading, so it counts as not loaded but leaves no problem
  // text.
  if (found && found->format != FileFormat::Undecodable) {
    auto loaded = LoadConfigFile(*found, env_);
    if (loaded)
      decoded = std::move(*loaded);
    else
      problem = found->path.string() + ": " + loaded.error().text();
  }
  // Dotted member names nest further when settings are merged and written
  // back; a file deeper than the documents we read elsewhere is refused.
  if (decoded && !WithinKeyDepth(*decoded, kMaxKeyDepth)) {
    decoded.reset();
    problem = found->path.string() + ": its keys nest deeper than " + std::to_string(kMaxKeyDepth) + " levels";
  }
  if (decoded) LowerKeys(*decoded);
  // Reading and decoding are done before the lock is taken, so other threads don't wait on the
  // disk. The problem and loaded flag describe this attempt even when it fails and file_ keeps its
  // earlier values.
  std::unique_lock lock(mu_);
  file_problem_ = std::move(problem);
  file_loaded_ = decoded.has_value();
  if (decoded) file_ = std::move(*decoded);
  return found ? found->path : std::filesystem::path();
}

bool Store::ConfigFileLoaded() const {
  std::shared_lock lock(mu_);
  return file_loaded_;
}

std::optional<std::string> Store::ConfigFileProblem() const {
  std::shared_lock lock(mu_);
  return file_problem_;
}

void Store::SetFileValues(doc::Value map) {
  // Anything but a map becomes an empty map, which clears the layer. The loaded flag and problem
  // text still describe the last ReadConfigFile.
  if (!map.is_map()) map = doc::Value::EmptyMap();
  LowerKeys(map);
  std::unique_lock lock(mu_);
  file_ = std::move(map);
}

void Store::Set(std::string_view key, doc::Value v) {
  if (v.is_map()) LowerKeys(v);
  // The path pieces are views into this string, so it has to live until SetAtPath returns.
  std::string lkey = AsciiLower(key);
  std::unique_lock lock(mu_);
  SetAtPath(override_, SplitKey(lkey), std::move(v));
}

void Store::SetDefault(std::string_view key, doc::Value v) {
  if (v.is_map()) LowerKeys(v);
  std::string lkey = AsciiLower(key);
  std::unique_lock lock(mu_);
  SetAtPath(defaults_, SplitKey(lkey), std::move(v));
}

void Store::BindFlag(std::string_view key, FlagBinding flag) {
  std::unique_lock lock(mu_);
  flags_[AsciiLower(key)] = std::move(flag);
}

// A bound flag "a" hides "a.b" in the weaker layers, given or not.
bool Store::ShadowedByFlag(std::string_view lkey) const {
  if (flags_.empty()) return false;
  // Tries each proper parent, shortest first: "a.b.c" checks "a", then "a.b", but not the whole
  // key.
  for (size_t dot = lkey.find('.'); dot != std::string_view::npos; dot = lkey.find('.', dot + 1)) {
    if (flags_.find(lkey.substr(0, dot)) != flags_.end()) return true;
  }
  return false;
}

// A set variable for "a" hides "a.b" in the weaker layers.
bool Store::ShadowedByEnv(std::string_view lkey) const {
  std::string name = EnvName(lkey);
  // With the prefix "nv" and key "a.b", the name is "NV_A.B" and base is 6 - 3 = 3; the dot at 1
  // then gives the first 4 characters, "NV_A".
  size_t base = name.size() - lkey.size();  // the prefix and its "_"
  for (size_t dot = lkey.find('.'); dot != std::string_view::npos; dot = lkey.find('.', dot + 1)) {
    if (EnvValue(std::string_view(name).substr(0, base + dot))) return true;
  }
  return false;
}

// A bound variable for "a" hides "a.b" in the weaker layers, set or not (as a bound flag does).
bool Store::ShadowedByBoundEnv(std::string_view lkey) const {
  if (env_bindings_.empty()) return false;
  for (size_t dot = lkey.find('.'); dot != std::string_view::npos; dot = lkey.find('.', dot + 1)) {
    if (env_bindings_.find(lkey.substr(0, dot)) != env_bindings_.end()) return true;
  }
  return false;
}

// The order of the steps is the precedence. Each layer is asked for the key itself before its
// parents are checked, so a layer holding the full key answers and one holding only a hiding
// parent ends the search. A borrowed result points into a layer and is valid only while the caller
// holds the lock.
Store::Found Store::Find(std::string_view key, bool flag_default) const {
  std::string lkey = AsciiLower(key);
  std::vector<std::string_view> path = SplitKey(lkey);
  bool nested = path.size() > 1;

  if (const doc::Value* v = SearchMap(override_, path)) return Found::Ref(v, Layer::Explicit);
  if (nested && ShadowedInDeepMap(override_, path)) return Found::None();

  auto flag = flags_.find(std::string_view(lkey));
  // An unchanged flag gives no value here, yet it still hides its child keys below; its default
  // waits until every other layer has failed.
  if (flag != flags_.end() && flag->second.changed && flag->second.changed()) {
    return Found::Own(flag->second.value ? flag->second.value() : doc::Value(), Layer::Flag);
  }
  if (nested && ShadowedByFlag(lkey)) return Found::None();

  if (automatic_env_) {
    if (auto v = EnvValue(EnvName(lkey))) return Found::Own(doc::Value(*v), Layer::Environment);
    if (nested && ShadowedByEnv(lkey)) return Found::None();
  }
  // Outside the automatic lookup on purpose, since bound names count without it. An unset or empty
  // variable passes the turn to the next name, then to the file.
  if (auto bound = env_bindings_.find(std::string_view(lkey)); bound != env_bindings_.end()) {
    for (const std::string& name : bound->second) {
      if (auto v = EnvValue(name)) return Found::Own(doc::Value(*v), Layer::Environment);
    }
  }
  if (nested && ShadowedByBoundEnv(lkey)) return Found::None();

  if (const doc::Value* v = SearchWithPathPrefixes(file_, lkey)) return Found::Ref(v, Layer::File);
  if (nested && ShadowedInDeepMap(file_, path)) return Found::None();

  if (const doc::Value* v = SearchMap(defaults_, path)) return Found::Ref(v, Layer::Default);
  if (nested && ShadowedInDeepMap(defaults_, path)) return Found::None();

  if (flag_default && flag != flags_.end()) {
    return Found::Own(flag->second.value ? flag->second.value() : doc::Value(), Layer::FlagDefault);
  }
  return Found::None();
}

std::optional<doc::Value> Store::Get(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  if (!f.found) return std::nullopt;
  // Copied while the lock is held, as a later write could change or free the value in its layer.
  if (f.ref != nullptr) return *f.ref;
  return std::move(f.owned);
}

bool Store::IsSet(std::string_view key) const {
  std::shared_lock lock(mu_);
  // Passing false leaves out the flag default, so a key known only from an unchanged flag is not
  // set, though Get returns its default.
  return Find(key, false).found;
}

Layer Store::Source(std::string_view key) const {
  std::shared_lock lock(mu_);
  return Find(key, true).layer;
}

std::string Store::GetString(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  // The cast runs under the lock because the value may still be borrowed from a layer; the other
  // typed reads do the same.
  return f.found ? CastToString(f.value()) : std::string();
}

bool Store::GetBool(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  return f.found && CastToBool(f.value());
}

int64_t Store::GetInt(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  return f.found ? CastToInt(f.value()) : 0;
}

double Store::GetFloat(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  return f.found ? CastToFloat(f.value()) : 0;
}

std::vector<std::string> Store::GetStringSlice(std::string_view key) const {
  std::shared_lock lock(mu_);
  Found f = Find(key, true);
  return f.found ? CastToStringSlice(f.value()) : std::vector<std::string>{};
}

}  // namespace nv::config
