// The package repository's signing key, downloaded here (not on the machine)
// so that apt machines get it in a file without needing curl or gpg.
#pragma once

#include <cstddef>
#include <string>

#include "http/client.hpp"
#include "result/error.hpp"

namespace nv::provision {

/// A key is a few KiB; more than this is not a key, and is cut here.
inline constexpr size_t kMaxKeySize = size_t{1} << 20;

/// GET <download_base_url>/yum/pubkey.gpg through `client` (a default client
/// when null). The text must start as an armored public key block.
Result<std::string> FetchKey(http::Client* client, const std::string& download_base_url);

}  // namespace nv::provision
