// How a failed provisioning ends the add-node command: which error kind (and
// so which exit code) each failure gets.
#pragma once

#include "errors/cli_error.hpp"
#include "provision/connect_error.hpp"
#include "result/error.hpp"

namespace nv::nodes {

/// Under "AddSelfManagedNode": an unreachable host is `network`, a refused SSH
/// login `auth`, a changed host key `usage`, anything else `internal`; an error
/// that already carries a classified record keeps it.
Error classifyProvisionError(const Error& err);

}  // namespace nv::nodes
