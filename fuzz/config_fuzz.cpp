// The settings-file decoders (JSON, YAML, TOML, dotenv) over any bytes.
// Properties: every decoder gives a map or nothing; whatever one decodes is
// written as the store writes settings (JSON) and reads back the same, so a
// setting read from any form survives being saved. The edit `auth use-profile`
// makes in place, when it succeeds, reads back as the file did with only
// `profile` set (or gone), so no other setting of the user's is lost.
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "config/key_path.hpp"
#include "config/settings_edit.hpp"
#include "doc/json.hpp"
#include "fuzz_check.hpp"

namespace {

void CheckDecoded(std::string_view form, const std::optional<nv::doc::Value>& decoded) {
  if (!decoded) return;
  FUZZ_CHECK(decoded->is_map(), std::string(form) + " decoded to a non-map: " + nv::fuzz::Show(*decoded));
  auto json = nv::doc::ToJson(*decoded, nv::doc::JsonWriteOptions{.indent = 2});
  if (!json) return;  // NaN and infinities: the writer refuses them, by contract
  auto back = nv::config::DecodeJsonSettings(*json);
  FUZZ_CHECK(back.has_value(), std::string(form) + " settings written as JSON do not read back: " + *json);
  FUZZ_CHECK(nv::fuzz::SameDoc(*decoded, *back), std::string(form) + " settings read back differently\n  first:  " +
                                                     nv::fuzz::Show(*decoded) + "\n  second: " + nv::fuzz::Show(*back));
}

using Decoder = std::optional<nv::doc::Value> (*)(std::string_view);

void CheckEdit(nv::config::FileFormat format, Decoder decode, std::string_view text,
               const std::optional<nv::doc::Value>& decoded) {
  if (!decoded) return;
  for (const std::optional<std::string>& value : {std::optional<std::string>("ci"), std::optional<std::string>()}) {
    auto edited = nv::config::EditTopLevelSetting(format, text, "profile", value, nullptr);
    if (!edited) continue;
    nv::doc::Value want = *decoded;
    nv::config::LowerKeys(want);
    if (value) {
      want.as_map().set("profile", nv::doc::Value(*value));
    } else {
      want.as_map().erase("profile");
    }
    auto back = decode(*edited);
    FUZZ_CHECK(back.has_value(), "the edited settings do not decode:\n" + *edited);
    nv::config::LowerKeys(*back);
    FUZZ_CHECK(nv::fuzz::SameDoc(want, *back), "the edit changed more than the profile\n  want: " +
                                                   nv::fuzz::Show(want) + "\n  got:  " + nv::fuzz::Show(*back));
  }
}

std::optional<nv::doc::Value> DecodeDotenv(std::string_view text) {
  return nv::config::DecodeDotenvSettings(text, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  using nv::config::FileFormat;
  auto json = nv::config::DecodeJsonSettings(text);
  CheckDecoded("JSON", json);
  CheckEdit(FileFormat::Json, nv::config::DecodeJsonSettings, text, json);
  auto yaml = nv::config::DecodeYamlSettings(text);
  CheckDecoded("YAML", yaml);
  CheckEdit(FileFormat::Yaml, nv::config::DecodeYamlSettings, text, yaml);
  auto toml = nv::config::DecodeTomlSettings(text);
  CheckDecoded("TOML", toml);
  CheckEdit(FileFormat::Toml, nv::config::DecodeTomlSettings, text, toml);
  auto dotenv = nv::config::DecodeDotenvSettings(text, nullptr);
  CheckDecoded("dotenv", dotenv);
  CheckEdit(FileFormat::Dotenv, DecodeDotenv, text, dotenv);
  if (dotenv) {
    for (const auto& m : dotenv->as_map())
      FUZZ_CHECK(m.value.is_string(), "dotenv gave a non-string for " + m.key.str());
  }
  return 0;
}
