/*
 * Filters log lines by level: quiet wraps `next` to forward only Warn and Error, verbose returns
 * it unwrapped.
 */
#include "provision/log.hpp"

#include <utility>

namespace nv::provision {

remote::LogFunc VerboseLogger(remote::LogFunc next) { return next; }

remote::LogFunc QuietLogger(remote::LogFunc next) {
  return [next = std::move(next)](remote::LogLevel level, std::string_view text) {
    if (level == remote::LogLevel::Warn || level == remote::LogLevel::Error) next(level, text);
  };
}

}  // namespace nv::provision
