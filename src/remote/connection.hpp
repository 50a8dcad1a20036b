// One SSH connection to a Linux machine: run commands (as the login user or
// as root), and the few file operations provisioning needs. The real
// connection (ssh_connection.hpp) loads libssh only when it is first used, so
// that commands which never reach a machine do not pay for it at start.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/error.hpp"
#include "sys/environment.hpp"

namespace nv::remote {

/// Where and as whom to connect. An empty key path means the identity files
/// that the user's ~/.ssh/config names for the host, and the ssh-agent's keys.
struct Settings {
  std::string user = "root";
  std::string address;  // host name, alias or IP address, without port
  int port = 22;
  std::string key_path;
  /// How long one command on the machine may run before it is given up (and
  /// its channel closed): a command that never ends must not hold the run.
  std::chrono::seconds command_timeout = std::chrono::minutes(30);
};

/// The machine's /etc/os-release (else /usr/lib/os-release).
struct OSRelease {
  std::string id;                    // ID
  std::vector<std::string> id_like;  // ID_LIKE, split at spaces
  std::string pretty_name;           // PRETTY_NAME
  std::string version_id;            // VERSION_ID
  std::map<std::string, std::string> fields;  // every field by its name, the above included
  /// PRETTY_NAME, or "ID VERSION_ID" when that is empty.
  std::string String() const;
};

enum class LogLevel { Trace, Debug, Info, Warn, Error };
/// Where the connection reports what it does: connection attempts, each
/// command, each line of a command's output.
using LogFunc = std::function<void(LogLevel, std::string_view)>;

struct ExecOptions {
  /// Run through the way of becoming root found at connect time.
  bool sudo = false;
  /// Send each output line to the log as it arrives.
  bool stream_output = false;
  /// Texts never written to the log (replaced by "REDACTED") even inside the command line.
  std::vector<std::string> redact;
  /// When set, receives the output collected so far, also when the command
  /// fails: a failure's error carries no output, but the caller may need its
  /// last lines to say why.
  std::string* output = nullptr;
};

/// The record attached (ErrorRecord) to a host-key mismatch, so callers find it
/// with err.Find<HostKeyMismatch>() wherever it is in the chain.
struct HostKeyMismatch {
  std::string host;          // as the known-hosts file names it: "h", or "[h]:port" off port 22
  std::string file;          // the known-hosts file that holds the other key
  bool default_file = true;  // whether that is ~/.ssh/known_hosts
};

/// The record attached to a failure to reach the machine at all.
struct ConnectFailure {
  int errno_code = 0;       // ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ETIMEDOUT, or 0
  bool timed_out = false;
  bool unresolved = false;  // the name did not resolve
};

/// An error reading `message` that carries `record`: err.Find<HostKeyMismatch>()
/// finds it. (The records stay plain structs; the error holds an ErrorRecord
/// that is also the struct.) Fakes of Connection use these too.
Error HostKeyMismatchError(HostKeyMismatch record, std::string message, std::optional<Error> cause = std::nullopt);
/// An error reading `message` that carries `record` (err.Find<ConnectFailure>()),
/// with `cause` (the system's words, tagged Network or Timeout) below it.
Error ConnectFailureError(ConnectFailure record, std::string message, std::optional<Error> cause = std::nullopt);

/// os-release text (KEY=value lines) as OSRelease; values unquoted as the
/// format allows (double quotes with backslash escapes, single quotes, bare
/// words with backslash escapes); comments, blank and malformed lines skipped.
OSRelease ParseOSRelease(std::string_view text);

/// `s` as one word for a POSIX shell: in single quotes, each quote inside as '"'"'.
std::string ShellQuote(std::string_view s);

class Connection {
 public:
  virtual ~Connection() = default;

  /// Connects, authenticates, checks the host key against known_hosts (adding
  /// an unknown host; a different key fails with a HostKeyMismatch record
  /// unless StrictHostKeyChecking is off for the host), reads os-release and
  /// finds out how to become root (uid 0, else `sudo -n`, else `doas`).
  /// An authentication failure's text contains "unable to authenticate".
  virtual Status Connect() = 0;
  /// Closes and forgets the connection; a later Connect starts afresh.
  virtual void Disconnect() = 0;

  virtual const Settings& settings() const = 0;
  /// For log lines, such as "root@10.0.0.5:22".
  virtual std::string String() const = 0;
  virtual const OSRelease& OS() const = 0;

  /// Runs `command` through the login shell and returns its standard output
  /// (and standard error when the command redirects it). A non-zero exit status
  /// is an error ("command failed: exit status N") that carries no output.
  virtual Result<std::string> Exec(std::string_view command, const ExecOptions& options = {}) = 0;
  /// `command` wrapped to run as root, or the error that the login user is not
  /// root and passwordless elevation is not configured.
  virtual Result<std::string> Sudo(std::string_view command) = 0;

  // File operations, all as root.
  virtual Result<bool> FileExist(std::string_view path) = 0;
  virtual Status MkDir(std::string_view path) = 0;  // with parents
  virtual Status Chmod(std::string_view path, std::string_view mode) = 0;
  virtual Status Remove(std::string_view path) = 0;  // no error when missing
  /// Writes through a temporary file and `install -m mode`, creating missing
  /// parents; the content never reaches the log or a command line. Empty content is refused.
  virtual Status WriteFile(std::string_view path, std::string_view content, std::string_view mode) = 0;
};

}  // namespace nv::remote
