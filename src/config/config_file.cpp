/*
 * Turns a directory and a base name into a map of settings in two steps: probe a fixed list of
 * extensions for the first file present, then read and parse it by its form. LoadConfigFile does
 * the reading and parsing and gives a reason on failure; DecodeConfigFile calls it and drops the
 * reason. JSON and YAML results pass through AsSettings, which settles what top level is
 * acceptable.
 */
#include "config/config_file.hpp"

#include <sys/stat.h>

#include <string>

#include "sys/file_io.hpp"
#include "doc/json.hpp"
#include "doc/yaml.hpp"

namespace nv::config {

namespace {

struct Extension {
  std::string_view ext;
  FileFormat format;
};

// The search order and the forms we decode; the rest are recognised (they stop
// the search) but contribute nothing.
constexpr Extension kExtensions[] = {
    {"json", FileFormat::Json},
    {"toml", FileFormat::Toml},
    {"yaml", FileFormat::Yaml},
    {"yml", FileFormat::Yaml},
    {"properties", FileFormat::Undecodable},
    {"props", FileFormat::Undecodable},
    {"prop", FileFormat::Undecodable},
    {"hcl", FileFormat::Undecodable},
    {"tfvars", FileFormat::Undecodable},
    {"dotenv", FileFormat::Dotenv},
    {"env", FileFormat::Dotenv},
    {"ini", FileFormat::Undecodable},
};

// A null document means no settings, so it becomes an empty map; a list or a scalar, such as [1,
// 2], gives nullopt.
std::optional<doc::Value> AsSettings(doc::Value v) {
  if (v.is_null()) return doc::Value::EmptyMap();
  if (!v.is_map()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<ConfigFile> FindConfigFile(const std::filesystem::path& dir, std::string_view name) {
  std::string base = (dir / std::string(name)).string() + ".";
  for (const Extension& e : kExtensions) {
    std::string candidate = base + std::string(e.ext);
    struct stat st;
    // Only existence and type count here, so an unreadable file is still returned and hides later
    // extensions. stat follows symbolic links, so a dangling one is passed over.
    if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return ConfigFile{candidate, e.format};
  }
  return std::nullopt;
}

std::optional<doc::Value> DecodeJsonSettings(std::string_view text) {
  auto v = doc::ParseJson(text);
  if (!v) return std::nullopt;
  return AsSettings(std::move(*v));
}

std::optional<doc::Value> DecodeYamlSettings(std::string_view text) {
  auto v = doc::ParseYaml(text);
  if (!v) return std::nullopt;
  return AsSettings(std::move(*v));
}

std::optional<doc::Value> DecodeConfigFile(const ConfigFile& file, const sys::Environment* env) {
  // This check must come before the call: LoadConfigFile returns an empty map for this form, which
  // a caller would take for a decoded file.
  if (file.format == FileFormat::Undecodable) return std::nullopt;
  auto loaded = LoadConfigFile(file, env);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

Result<doc::Value> LoadConfigFile(const ConfigFile& file, const sys::Environment* env) {
  if (file.format == FileFormat::Undecodable) return doc::Value::EmptyMap();
  auto text = sys::ReadWholeFile(file.path);
  if (!text) return Fail("it cannot be read");
  auto settings = [](Result<doc::Value> parsed) -> Result<doc::Value> {
    if (!parsed) return Fail(parsed.error());
    auto map = AsSettings(std::move(*parsed));
    if (!map) return Fail("its top level is not a map of settings");
    return std::move(*map);
  };
  // These decoders return an optional without error text, so the reason can only name the form.
  auto named = [](std::optional<doc::Value> decoded, std::string_view form) -> Result<doc::Value> {
    if (!decoded) return Fail("it is not valid " + std::string(form));
    return std::move(*decoded);
  };
  switch (file.format) {
    case FileFormat::Json: return settings(doc::ParseJson(*text));
    case FileFormat::Yaml: return settings(doc::ParseYaml(*text));
    case FileFormat::Toml: return named(DecodeTomlSettings(*text), "TOML");
    case FileFormat::Dotenv: return named(DecodeDotenvSettings(*text, env), "dotenv");
    default: return doc::Value::EmptyMap();
  }
}

}  // namespace nv::config
