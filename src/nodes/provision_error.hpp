// How a failed provisioning ends the add-node command: which error kind (and
// so which exit code) each failure gets.
#pragma once

#include <functional>
#include <optional>

#include "errors/cli_error.hpp"
#include "provision/connect_error.hpp"
#include "result/error.hpp"

namespace nv::nodes {

using ConnectErrorKindFunc = std::function<std::optional<provision::ConnectErrorKind>(const Error&)>;

/// Under "AddSelfManagedNode": an unreachable host is `network`, a refused SSH
/// login `auth`, a changed host key `usage`, anything else `internal`; an error
/// that already carries a classified record keeps it. `kind_of` is
/// provision::ConnectErrorKindOf in the program.
Error classifyProvisionError(const Error& err, const ConnectErrorKindFunc& kind_of);

}  // namespace nv::nodes
