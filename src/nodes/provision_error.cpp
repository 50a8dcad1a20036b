#include "nodes/provision_error.hpp"

#include "errors/classify.hpp"

namespace nv::nodes {

Error classifyProvisionError(const Error& err) {
  ErrKind kind = ErrKind::Internal;
  if (auto connect = provision::ConnectErrorKindOf(err)) {
    switch (*connect) {
      case provision::ConnectErrorKind::HostUnreachable: kind = ErrKind::Network; break;
      case provision::ConnectErrorKind::SSHAuthenticationFailed: kind = ErrKind::Auth; break;
      // The user must decide whether the machine was replaced or someone is in the way.
      case provision::ConnectErrorKind::HostKeyMismatch: kind = ErrKind::Usage; break;
    }
  }
  return Wrap("AddSelfManagedNode", kind, err);
}

}  // namespace nv::nodes
