// Global options bound to settings, extra per-command flags, and command paths:
// where the command line meets the settings store.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "config/store.hpp"
#include "doc/value.hpp"

namespace nv::config {

/// Declares a persistent flag on the root bound to the setting of the same name.
/// Bool, integer and float flags show the setting's current value (environment or
/// file included) as their default in help; string flags show the built-in default.
void AddGlobalFlag(Store& config, cli::Command& root, const std::string& name, const std::string& shorthand,
                   const std::string& help, const doc::Value& default_value);

/// An extra flag for one command; the default value's kind decides the flag's type.
struct flagDef {  // NOLINT(readability-identifier-naming): the Go program's name, kept to match it.
  std::string name;
  std::string short_name;
  std::string description;
  doc::Value defaultValue;
};

/// Extra flags by command path. Nothing registers any today; the seam stays so that
/// commands built elsewhere get them the same way.
using FlagRegistry = std::map<std::string, std::vector<flagDef>, std::less<>>;

/// Binds `flag` to `key`: the flag's value wins when given, its default counts last.
void BindFlag(Store& store, std::string_view key, const cli::Flag& flag);

/// Adds the registry's extra flags for this command's path as local flags.
void SetCustomFlags(const FlagRegistry& registry, cli::Command& cmd);

/// First word of the usage string of the command and its ancestors, root left out.
std::string commandPath(const cli::Command& cmd);

}  // namespace nv::config
