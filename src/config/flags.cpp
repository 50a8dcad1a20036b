/*
 * Adds command-line flags to commands and links global ones to a Store, so that a setting can come
 * from the command line. AddGlobalFlag registers a default, creates a flag of the matching type on
 * the root and binds the two. SetCustomFlags adds flags from a registry keyed by commandPath and
 * binds none of them.
 */
#include "config/flags.hpp"

namespace nv::config {

namespace {
std::string FirstWord(std::string_view use) {
  size_t end = use.find(' ');
  return std::string(use.substr(0, end));
}

// Non-string values pass through a scratch Store, so their text is what GetString would return for
// them.
std::string DefaultText(const doc::Value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_null()) return "";
  Store scratch;
  scratch.Set("v", v);
  return scratch.GetString("v");
}
}  // namespace

void BindFlag(Store& store, std::string_view key, const cli::Flag& flag) {
  const cli::Flag* f = &flag;
  // The closures keep a pointer and read the flag when called, so binding can precede parsing, but
  // the flag must outlive their use.
  store.BindFlag(key, FlagBinding{[f] { return f->changed(); }, [f] { return f->value(); }});
}

void AddGlobalFlag(Store& config, cli::Command& root, const std::string& name, const std::string& shorthand,
                   const std::string& help, const doc::Value& default_value) {
  // The default must be set first: the numeric and bool cases below read it back through config.
  config.SetDefault(name, default_value);
  cli::FlagSet& flags = root.PersistentFlags();
  cli::Flag* flag = nullptr;
  switch (default_value.kind()) {
    case doc::Kind::Bool:
      flag = &flags.AddBool(name, shorthand, config.GetBool(name), help);
      break;
    case doc::Kind::Int:
      flag = &flags.AddInt(name, shorthand, config.GetInt(name), help);
      break;
    case doc::Kind::Double:
      flag = &flags.AddFloat(name, shorthand, config.GetFloat(name), help);
      break;
    default:
      flag = &flags.AddString(name, shorthand, DefaultText(default_value), help);
      break;
  }
  BindFlag(config, name, *flag);
}

void SetCustomFlags(const FlagRegistry& registry, cli::Command& cmd) {
  if (registry.empty()) return;  // the usual case: no command path to work out
  auto it = registry.find(commandPath(cmd));
  if (it == registry.end()) return;
  cli::FlagSet& flags = cmd.Flags();
  for (const flagDef& def : it->second) {
    const doc::Value& v = def.defaultValue;
    switch (v.kind()) {
      case doc::Kind::Double:
        flags.AddFloat(def.name, def.short_name, v.as_double(), def.description);
        break;
      case doc::Kind::Int:
        flags.AddInt(def.name, def.short_name, v.as_int(), def.description);
        break;
      case doc::Kind::Bool:
        flags.AddBool(def.name, def.short_name, v.as_bool(), def.description);
        break;
      default:
        flags.AddString(def.name, def.short_name, DefaultText(v), def.description);
        break;
    }
  }
}

// The root's own name is left out: "get [id]" directly under the root gives "get", and the root
// itself gives an empty string.
std::string commandPath(const cli::Command& cmd) {
  std::string path;
  for (const cli::Command* c = &cmd; c != nullptr && c->parent() != nullptr; c = c->parent()) {
    std::string word = FirstWord(c->use);
    path = path.empty() ? word : word + " " + path;
  }
  return path;
}

}  // namespace nv::config
