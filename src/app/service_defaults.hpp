// Where the service lives unless a profile, the environment or a config file says otherwise.
#pragma once

#include <array>
#include <string_view>

namespace nv::app {

/// Regional registry hosts: North America, Europe, Asia-Pacific.
inline constexpr std::array<std::string_view, 3> kDefaultRegistryServers = {
    "na.nvrg.norvane.cloud", "eu.nvrg.norvane.cloud", "ap.nvrg.norvane.cloud"};

}  // namespace nv::app
