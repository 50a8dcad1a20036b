// How much of the connection layer's work a person sees: everything on a
// verbose run, only warnings and errors otherwise. The command installs one of
// these as the connection's log before provisioning.
#pragma once

#include "remote/connection.hpp"

namespace nv::provision {

/// Passes every level on to `next`.
remote::LogFunc VerboseLogger(remote::LogFunc next);
/// Drops trace, debug and info; passes warnings and errors on to `next`.
remote::LogFunc QuietLogger(remote::LogFunc next);

}  // namespace nv::provision
