// The settings-file decoders (JSON, YAML, TOML, dotenv) over any bytes.
// Properties: every decoder gives a map or nothing; whatever one decodes is
// written as the store writes settings (JSON) and reads back the same, so a
// setting read from any form survives being saved.
#include <string>

#include "config/config_file.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  CheckDecoded("JSON", nv::config::DecodeJsonSettings(text));
  CheckDecoded("YAML", nv::config::DecodeYamlSettings(text));
  CheckDecoded("TOML", nv::config::DecodeTomlSettings(text));
  auto dotenv = nv::config::DecodeDotenvSettings(text, nullptr);
  CheckDecoded("dotenv", dotenv);
  if (dotenv) {
    for (const auto& m : dotenv->as_map())
      FUZZ_CHECK(m.value.is_string(), "dotenv gave a non-string for " + m.key.str());
  }
  return 0;
}
