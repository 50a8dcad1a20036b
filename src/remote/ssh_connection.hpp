// The real Connection: one SSH connection over libssh, which is loaded (dlopen)
// on the first Connect, so that commands which never reach a machine do not pay
// for it.
//
// Where it looks, like OpenSSH's client: the user's ~/.ssh/config (then
// /etc/ssh/ssh_config) for the address as an alias (HostName, Port when the
// given port is 22, IdentityFile, UserKnownHostsFile, ProxyCommand,
// StrictHostKeyChecking, ...); $SSH_AUTH_SOCK for the agent; the known-hosts file
// $SSH_KNOWN_HOSTS, else the config's UserKnownHostsFile, else
// ~/.ssh/known_hosts. "~" is $HOME of the environment given, so a test's own
// home folder serves as the user's.
//
// Commands run one session channel each over the one connection. A command's
// standard output is its result; its standard error is kept apart and only
// logged (streamed with the output when asked, else at Debug when the command
// fails), never part of the result or of an error.
#pragma once

#include <memory>

#include "remote/connection.hpp"
#include "sys/environment.hpp"

namespace nv::remote {

/// A connection to `settings`, not yet connected (Connect does that). `env` is
/// read here (HOME, SSH_AUTH_SOCK, SSH_KNOWN_HOSTS) and not kept. A null `log` is silent.
std::unique_ptr<Connection> NewSSHConnection(Settings settings, const sys::Environment& env, LogFunc log);

}  // namespace nv::remote
