// systemd's "Name=value" property lines, as `systemctl show -p` prints them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace nv::provision {

/// Each line with "=" gives a name (before the first "=") and its value, both
/// from the trimmed line; a later line wins; other lines are ignored.
std::map<std::string, std::string> parseProperties(std::string_view text);

}  // namespace nv::provision
