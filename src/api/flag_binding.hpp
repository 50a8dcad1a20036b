// A command-line flag seen by a settings store.
#pragma once

#include <string_view>

#include "cli/flag.hpp"
#include "config/store.hpp"

namespace nv::api {

/// Binds `flag` to `key`: the flag's value wins when given, its default counts last.
inline void BindFlag(config::Store& store, std::string_view key, const cli::Flag& flag) {
  const cli::Flag* f = &flag;
  store.BindFlag(key, config::FlagBinding{[f] { return f->changed(); }, [f] { return f->value(); }});
}

}  // namespace nv::api
