// Changing one top-level setting in the user's settings file by editing its
// text, so that their other settings, comments and layout stay as they wrote them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.hpp"
#include "sys/environment.hpp"
#include "result/error.hpp"

namespace nv::config {

/// `text` of a settings file of `format` with the top-level setting `key` set to
/// the string `value`, or removed when `value` is nullopt: the key's own lines
/// change, a missing key is added, nothing else is touched (JSON, which holds no
/// comments, is written again in its order with a two-space indent). Fails,
/// saying why, for a text that does not decode or whose edit would change any
/// other setting; `env` feeds the dotenv form's $VAR expansion.
Result<std::string> EditTopLevelSetting(FileFormat format, std::string_view text, std::string_view key,
                                        const std::optional<std::string>& value, const sys::Environment* env);

/// The top-level setting `key` (ASCII case ignored) of the settings file
/// "<dir>/<name>.<ext>" the store reads, as the file holds it now, in its text
/// form; nullopt when the file is missing, cannot be read or has no such setting.
std::optional<std::string> ReadTopLevelSetting(const std::filesystem::path& dir, std::string_view name,
                                               std::string_view key, const sys::Environment* env);

/// EditTopLevelSetting on the settings file "<dir>/<name>.<ext>" that the store
/// reads (FindConfigFile), rewritten through sys::UpdateFile (atomically, mode
/// and owner kept, a link followed); "<dir>/<name>.json" is made when there is
/// none and a value is set. Refuses a form the store does not read, leaving the
/// file as it is. Returns the file, empty when there was nothing to remove.
Result<std::filesystem::path> WriteTopLevelSetting(const std::filesystem::path& dir, std::string_view name,
                                                   std::string_view key, const std::optional<std::string>& value,
                                                   const sys::Environment* env);

}  // namespace nv::config
