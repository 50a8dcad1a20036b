// Start-up of the settings store and the cache store, and the help-text tokens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sys/directories.hpp"
#include "sys/environment.hpp"
#include "config/store.hpp"
#include "result/error.hpp"

namespace nv::config {

/// Reads "config.<ext>" from the user's configuration directory joined with
/// `app_name` (a missing or broken file is ignored), turns on the environment
/// lookup with `env_prefix`, and sets `app-name`, `config-directory` and the
/// default `server-index` = 0. Returns the configuration directory, or the
/// error when the user's configuration directory cannot be determined.
Result<std::filesystem::path> initConfig(Store& store, std::string_view app_name, std::string_view env_prefix,
                                         const sys::Environment& env);

/// Creates the cache directory (the user's cache directory joined with
/// `app_name`, mode 0777 before the umask), writes "cache.json" holding "{}"
/// with mode 0600 when it does not exist (an existing one is never touched),
/// and reads it into `cache`. Returns the cache directory or the failure.
Result<std::filesystem::path> initCache(Store& cache, std::string_view app_name, const sys::Environment& env);

/// Replaces, in this order and everywhere, "$APP" by the upper-case
/// `app-name`, "$app" by `app-name` and "$config-dir" by `config-directory`.
std::string substituteAppTokens(std::string_view text, const Store& store);

}  // namespace nv::config
