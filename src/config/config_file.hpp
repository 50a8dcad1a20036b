// Finding and decoding a settings file: "<dir>/<name>.<ext>", the extension
// deciding the form.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "sys/environment.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::config {

enum class FileFormat { Json, Toml, Yaml, Dotenv, Undecodable };

struct ConfigFile {
  std::filesystem::path path;
  FileFormat format;
};

/// The first existing non-directory "<dir>/<name>.<ext>" for the extensions
/// json, toml, yaml, yml, properties, props, prop, hcl, tfvars, dotenv, env, ini.
std::optional<ConfigFile> FindConfigFile(const std::filesystem::path& dir, std::string_view name);

/// The file's settings as a map; nullopt when it cannot be read, its form has
/// no decoder, it does not decode, or its top level is not a map (an empty
/// JSON null or YAML document is an empty map). `env` feeds the dotenv
/// form's $VAR expansion (nullptr: only earlier entries of the file).
std::optional<doc::Value> DecodeConfigFile(const ConfigFile& file, const sys::Environment* env);
/// As DecodeConfigFile, with why a file that has a decoder gives nothing (it
/// cannot be read, does not decode, or is not a map); a form without a decoder
/// is an empty map.
Result<doc::Value> LoadConfigFile(const ConfigFile& file, const sys::Environment* env);

/// Decoders by form, for text already in memory.
std::optional<doc::Value> DecodeJsonSettings(std::string_view text);
std::optional<doc::Value> DecodeYamlSettings(std::string_view text);
std::optional<doc::Value> DecodeTomlSettings(std::string_view text);
std::optional<doc::Value> DecodeDotenvSettings(std::string_view text, const sys::Environment* env);

}  // namespace nv::config
