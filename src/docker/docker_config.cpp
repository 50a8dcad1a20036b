#include "docker/docker_config.hpp"

#include "sys/file_io.hpp"
#include "doc/json.hpp"

namespace nv::docker {

namespace {

std::string CannotUnmarshal(const doc::Value& v, std::string_view into) {
  return "json: cannot unmarshal " + std::string(doc::Value::KindName(v.kind())) + " into " + std::string(into);
}

Status DecodeCredHelpers(const doc::Value& v, doc::Map& out) {
  if (v.is_null()) return {};
  if (!v.is_map()) return Fail(CannotUnmarshal(v, "credHelpers of type map[string]string"));
  for (const auto& m : v.as_map()) {
    // Docker reads the helper's name as a string; anything else is a broken file,
    // and rewriting it would silently change what Docker runs.
    if (m.value.is_null()) {
      out.set(m.key.view(), doc::Value(""));
    } else if (m.value.is_string()) {
      out.set(m.key.view(), m.value);
    } else {
      return Fail(CannotUnmarshal(m.value, "credHelpers[" + Quote(m.key.view()) + "] of type string"));
    }
  }
  return {};
}

// Our writer indents with spaces; Docker's file is tab-indented. With one space
// per level every line's leading spaces are exactly its depth (a string never
// holds a raw line break), so they turn into tabs one for one.
std::string SpacesToTabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == ' ') {
      out.push_back('\t');
      continue;
    }
    line_start = c == '\n';
    out.push_back(c);
  }
  return out;
}

}  // namespace

Result<DockerConfig> readDockerConfig(const std::filesystem::path& path) {
  auto text = sys::ReadFileIfExists(path);
  if (!text) return Fail(text.error());
  DockerConfig config;
  if (!*text) return config;

  // Number text is kept so that members we do not own are written back digit for digit.
  auto value = doc::ParseJson(**text, doc::JsonReadOptions{.keep_number_text = true});
  if (!value) return Fail(value.error());
  if (value->is_null()) return config;
  if (!value->is_map()) return Fail(CannotUnmarshal(*value, "a JSON object"));

  for (const auto& m : value->as_map()) {
    std::string_view key = m.key.view();
    if (key == "auths") {
      if (m.value.is_null()) continue;
      if (!m.value.is_map()) return Fail(CannotUnmarshal(m.value, "auths of type map[string]any"));
      config.Auths = m.value.as_map();
    } else if (key == "credHelpers") {
      if (auto st = DecodeCredHelpers(m.value, config.CredHelpers); !st) return Fail(st.error());
    } else {
      config.Other.set(key, m.value);
    }
  }
  return config;
}

Result<std::string> EncodeDockerConfig(const DockerConfig& config) {
  doc::Map root = config.Other;
  if (!config.Auths.empty()) root.set("auths", doc::Value(config.Auths));
  if (!config.CredHelpers.empty()) root.set("credHelpers", doc::Value(config.CredHelpers));
  // Docker writes its file with Go's encoder, which escapes <, > and & in strings.
  auto text = doc::ToJson(doc::Value(std::move(root)),
                          doc::JsonWriteOptions{.indent = 1, .escape_html = true, .sort_keys = true});
  if (!text) return Fail(text.error());
  return SpacesToTabs(*text) + "\n";
}

Status writeDockerConfig(const std::filesystem::path& path, const DockerConfig& config) {
  auto text = EncodeDockerConfig(config);
  if (!text) return Fail(text.error());
  return sys::ReplaceFile(path, *text, 0600);
}

}  // namespace nv::docker
