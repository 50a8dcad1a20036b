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
  if (file.format == FileFormat::Undecodable) return std::nullopt;
  auto text = sys::ReadWholeFile(file.path);
  if (!text) return std::nullopt;
  switch (file.format) {
    case FileFormat::Json:
      return DecodeJsonSettings(*text);
    case FileFormat::Yaml:
      return DecodeYamlSettings(*text);
    case FileFormat::Toml:
      return DecodeTomlSettings(*text);
    case FileFormat::Dotenv:
      return DecodeDotenvSettings(*text, env);
    default:
      return std::nullopt;
  }
}

}  // namespace nv::config
