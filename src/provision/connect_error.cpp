#include "provision/connect_error.hpp"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "http/client.hpp"

namespace nv::provision {
namespace {

const remote::ConnectFailure* FailureOf(const Error& err) { return err.Find<remote::ConnectFailure>(); }

bool HasErrno(const Error& err, int code) {
  const auto* f = FailureOf(err);
  return f != nullptr && f->errno_code == code;
}

Error Classified(ConnectErrorKind kind, std::string message, const Error& cause) {
  return Error::WithRecord(std::move(message), std::make_shared<const ConnectError>(kind), cause);
}

}  // namespace

std::string_view ConnectErrorKindText(ConnectErrorKind kind) {
  switch (kind) {
    case ConnectErrorKind::HostUnreachable:
      return "host unreachable";
    case ConnectErrorKind::SSHAuthenticationFailed:
      return "ssh authentication failed";
    case ConnectErrorKind::HostKeyMismatch:
      return "host key mismatch";
  }
  return "host unreachable";
}

std::optional<ConnectErrorKind> ConnectErrorKindOf(const Error& err) {
  if (const auto* c = err.Find<ConnectError>()) return c->kind;
  if (err.Find<remote::HostKeyMismatch>() != nullptr) return ConnectErrorKind::HostKeyMismatch;
  return std::nullopt;
}

bool isTimeout(const Error& err) {
  if (const auto* f = FailureOf(err); f != nullptr && (f->timed_out || f->errno_code == ETIMEDOUT)) return true;
  return err.FindTag(ErrTag::Timeout) != nullptr;
}

Error classifyConnectError(const Error& err, const remote::Settings& settings,
                           std::chrono::milliseconds probe_timeout) {
  const std::string& a = settings.address;
  if (const auto* m = err.Find<remote::HostKeyMismatch>()) {
    // The advice names the file and the entry as they are: "[h]:port" off port
    // 22, and the file $SSH_KNOWN_HOSTS or the SSH configuration chose.
    const bool bare = m->host.empty() || m->host == a;
    const std::string file = m->default_file || m->file.empty() ? "~/.ssh/known_hosts" : m->file;
    const std::string command = "ssh-keygen " + (file == "~/.ssh/known_hosts" ? "" : "-f \"" + file + "\" ") + "-R " +
                                (bare ? a : "\"" + m->host + "\"");
    return Classified(ConnectErrorKind::HostKeyMismatch,
                      "the SSH host key of " + a + " does not match the one recorded in " + file +
                          ". If the machine was reinstalled or its address reused, remove the old entry with `" +
                          command + "` and run the command again",
                      err);
  }
  if (HasErrno(err, ECONNREFUSED))
    return Classified(ConnectErrorKind::HostUnreachable,
                      "nothing is listening for SSH on " + a +
                          ". Check --host and --ssh-port; a machine that was just created may still be booting",
                      err);
  if (isTimeout(err) || HasErrno(err, EHOSTUNREACH) || HasErrno(err, ENETUNREACH))
    return Classified(ConnectErrorKind::HostUnreachable,
                      "could not reach " + a + " within " + http::FormatDuration(probe_timeout) +
                          ". Check the address, that the machine is up, and that a firewall allows SSH from here",
                      err);
  if (const auto* f = FailureOf(err); f != nullptr && f->unresolved)
    return Classified(ConnectErrorKind::HostUnreachable, a + " does not resolve. Check --host", err);
  if (err.text().find("unable to authenticate") != std::string::npos) {
    std::string with = settings.key_path.empty() ? "the ssh-agent" : settings.key_path + " and the ssh-agent";
    return Classified(ConnectErrorKind::SSHAuthenticationFailed,
                      a + " refused the login as " + Quote(settings.user) + " with " + with +
                          ". Check --ssh-username and --ssh-key, and that the public key is in that user's "
                          "authorized_keys",
                      err);
  }
  return Classified(ConnectErrorKind::HostUnreachable, "could not connect to " + a + ": " + err.text(), err);
}

}  // namespace nv::provision
