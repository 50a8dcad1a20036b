// The layered settings store. Every setting is looked up by key at each read
// and resolved by precedence: a value set by the program, a command-line flag
// given on this run, the environment variable of the key, the config file, a
// program default, and last the default of a bound flag. The behaviour
// (precedence, case-insensitive dotted keys, automatic environment lookup,
// typed reads) is that of Go's viper library, which users' scripts and config
// files were written against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/environment.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::config {

/// A bound command-line flag, seen through two functions so this folder needs
/// no parser. They run under the store's lock and must not call back into it.
struct FlagBinding {
  std::function<bool()> changed;       // given on the command line
  std::function<doc::Value()> value;   // its typed value (the default when not given)
};

/// Where a setting's value comes from, strongest first.
enum class Layer { None, Explicit, Flag, Environment, File, Default, FlagDefault };

/// Reads may come from a background task while the main flow adds defaults,
/// so every operation takes the store's lock (shared for reads).
class Store {
 public:
  /// nullptr: no environment lookups.
  explicit Store(const sys::Environment* env = nullptr);

  /// "NORVANE" makes `output-format` read NORVANE_OUTPUT_FORMAT. An empty prefix is ignored.
  void SetEnvPrefix(std::string prefix);
  /// Every key is looked up in the environment, without registration.
  void AutomaticEnv();
  /// prefix + "_" + the key, upper-case, every "-" turned into "_".
  std::string EnvVarName(std::string_view key) const;
  /// Also reads `key` from the variable `env_name`, taken as named (no prefix), even
  /// without AutomaticEnv. It ranks below the key's own prefixed variable and above
  /// the config file; names bound to one key are tried in the order bound.
  void BindEnv(std::string_view key, std::string env_name);

  /// Finds "<dir>/<name>.<ext>" for the extensions json, toml, yaml, yml,
  /// properties, props, prop, hcl, tfvars, dotenv, env, ini (in that order;
  /// directories are passed over) and stops at the first that exists. json,
  /// toml, yaml, yml, dotenv and env are decoded; any other form, or a file
  /// that cannot be read or decoded or nests deeper than 10,000 keys,
  /// contributes nothing (the file layer then keeps what it held: nothing, on
  /// the first read), and ConfigFileProblem says why. Returns the path found,
  /// empty when none.
  std::filesystem::path ReadConfigFile(const std::filesystem::path& dir, std::string_view name);
  /// True when the last ReadConfigFile found a file and decoded it. Lets a
  /// writer refuse to replace a file it could not understand.
  bool ConfigFileLoaded() const;
  /// "<path>: <why>" when the last ReadConfigFile found a file of a decoded
  /// form and ignored it; for the one warning a person sees.
  std::optional<std::string> ConfigFileProblem() const;
  /// Replaces the file layer with a map (keys lower-cased); for stores whose file is read elsewhere.
  void SetFileValues(doc::Value map);

  /// Explicit value: beats every other layer. "a.b" sets member b of a map a.
  void Set(std::string_view key, doc::Value v);
  void SetDefault(std::string_view key, doc::Value v);
  void BindFlag(std::string_view key, FlagBinding flag);

  /// The value by precedence; nullopt when no layer has one. A map-valued key
  /// gives the map of the strongest layer that has it (maps are not merged).
  std::optional<doc::Value> Get(std::string_view key) const;
  /// Whether a layer other than an unchanged flag's default has a value.
  bool IsSet(std::string_view key) const;
  /// The layer the value of `key` comes from (what Get reads), for telling people why it is what it is.
  Layer Source(std::string_view key) const;
  /// Typed reads (see cast.hpp); a missing key gives the zero value.
  std::string GetString(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  int64_t GetInt(std::string_view key) const;
  double GetFloat(std::string_view key) const;
  std::vector<std::string> GetStringSlice(std::string_view key) const;

  /// Every key with a value in the explicit, flag, file or default layer, as
  /// "a.b" for nested map members, lower-case, sorted. Keys only the
  /// environment knows are not listed (they are unknowable without a name).
  std::vector<std::string> AllKeys() const;
  /// A nested map of AllKeys to their resolved values.
  doc::Value AllSettings() const;
  /// Writes AllSettings as JSON (2-space indent, sorted keys) through a 0600
  /// temporary file in the same directory renamed over `path`, so concurrent
  /// readers see the old file or the new one, never a torn one.
  Status WriteJsonFile(const std::filesystem::path& path) const;

 private:
  /// A resolved value: borrowed from a layer, or made for this read (environment, flags).
  struct Found {
    const doc::Value* ref = nullptr;
    doc::Value owned;
    bool found = false;
    Layer layer = Layer::None;
    static Found None() { return {}; }
    static Found Ref(const doc::Value* v, Layer from) { return Found{v, {}, true, from}; }
    static Found Own(doc::Value v, Layer from) { return Found{nullptr, std::move(v), true, from}; }
    const doc::Value& value() const { return ref != nullptr ? *ref : owned; }
  };
  // The private helpers expect the caller to hold mu_.
  Found Find(std::string_view key, bool flag_default) const;
  std::vector<std::string> KeysLocked() const;
  std::string EnvName(std::string_view key) const;
  bool ShadowedByFlag(std::string_view lkey) const;
  bool ShadowedByEnv(std::string_view lkey) const;
  bool ShadowedByBoundEnv(std::string_view lkey) const;
  std::optional<std::string> EnvValue(std::string_view name) const;

  const sys::Environment* env_;
  std::string env_prefix_;
  bool automatic_env_ = false;
  bool file_loaded_ = false;
  std::optional<std::string> file_problem_;
  doc::Value override_;
  doc::Value file_;
  doc::Value defaults_;
  std::map<std::string, FlagBinding, std::less<>> flags_;
  std::map<std::string, std::vector<std::string>, std::less<>> env_bindings_;
  mutable std::shared_mutex mu_;
};

}  // namespace nv::config
