#include "remote/ssh_connection.hpp"

#include <algorithm>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "remote/libssh_loader.hpp"
#include "remote/ssh_config.hpp"
#include "sys/errno_text.hpp"
#include "sys/file_io.hpp"
#include "sys/interrupt.hpp"

namespace nv::remote {

namespace {

namespace fs = std::filesystem;

constexpr int kConnectTimeoutSeconds = 30;
constexpr int kReadSliceMs = 200;
// A command that prints nothing for this long gets a keepalive on its
// connection, so a machine that went away is found out and a firewall's idle
// timer does not close a connection that is only waiting.
constexpr std::chrono::seconds kKeepaliveAfter{15};
// After Ctrl-C the command on the machine gets the signal too, and this long to
// end before the channel is closed on it.
constexpr std::chrono::seconds kStopGrace{3};

// The name an SSH "signal" request gives a signal.
const char* SignalName(int sig) { return sig == SIGTERM ? "TERM" : "INT"; }

std::string MinutesText(std::chrono::seconds d) {
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d);
  auto seconds = d - minutes;
  if (minutes.count() == 0) return std::to_string(seconds.count()) + "s";
  return std::to_string(minutes.count()) + "m" + (seconds.count() ? std::to_string(seconds.count()) + "s" : "");
}
constexpr const char* kSystemConfig = "/etc/ssh/ssh_config";

// How the login user becomes root, found at connect time.
enum class RootWay { Unknown, Root, Sudo, Doas, None };

// What a command left behind.
struct Outcome {
  int exit_status = -1;  // -1: none came (the command was ended by a signal, or the channel closed first)
  std::string out;
  std::string err;
};

std::string Redact(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    if (s.empty()) continue;
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 8))
      text.replace(at, s.size(), "REDACTED");
  }
  return text;
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A login shell may print a banner before any command runs (a .bashrc that
// greets): the probes print this line first and read only what follows it.
constexpr std::string_view kAnswerMarker = "--- norvane: the answer follows ---";

std::string Probing(std::string_view command) {
  return "echo '" + std::string(kAnswerMarker) + "'; " + std::string(command);
}

std::string AnswerOf(const std::string& output) {
  const std::string line = std::string(kAnswerMarker) + "\n";
  size_t at = output.rfind(line);
  return at == std::string::npos ? output : output.substr(at + line.size());
}

std::string HomeDir(const sys::Environment& env) {
  if (auto home = env.Get("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

// Valid modes for install -m and chmod here: three or four octal digits.
bool OctalMode(std::string_view mode) {
  if (mode.size() < 3 || mode.size() > 4) return false;
  for (char c : mode)
    if (c < '0' || c > '7') return false;
  return true;
}

// What a command printed, kept within bounds while it arrives: a machine may
// print without end. The head holds every answer the program parses (a few
// KiB); past it only the tail stays, which is what a failure shows.
class BoundedOutput {
 public:
  static constexpr size_t kHeadBytes = size_t{1} << 20;
  static constexpr size_t kTailBytes = size_t{64} << 10;

  void Add(std::string_view data) {
    if (head_.size() < kHeadBytes) {
      size_t room = std::min(kHeadBytes - head_.size(), data.size());
      head_.append(data.substr(0, room));
      data.remove_prefix(room);
    }
    tail_.append(data);
    if (tail_.size() > 2 * kTailBytes) {
      size_t drop = tail_.size() - kTailBytes;
      dropped_ += drop;
      tail_.erase(0, drop);
    }
  }
  std::string Take() {
    if (dropped_ > 0) head_ += "\n[" + std::to_string(dropped_) + " bytes of output left out]\n";
    head_ += tail_;
    return std::move(head_);
  }

 private:
  std::string head_, tail_;
  size_t dropped_ = 0;
};

// Sends complete lines of a stream to the log as they arrive; a line longer
// than the log takes is sent in pieces, so no line is held without end.
class LineStreamer {
 public:
  static constexpr size_t kLongestLine = size_t{16} << 10;

  LineStreamer(const LogFunc* log, const std::vector<std::string>* redact, std::string prefix)
      : log_(log), redact_(redact), prefix_(std::move(prefix)) {}
  void Add(std::string_view data) {
    pending_.append(data);
    for (size_t nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
      Emit(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
    }
    while (pending_.size() > kLongestLine) {
      Emit(pending_.substr(0, kLongestLine));
      pending_.erase(0, kLongestLine);
    }
  }
  void Flush() {
    if (!pending_.empty()) Emit(pending_);
    pending_.clear();
  }

 private:
  void Emit(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (*log_) (*log_)(LogLevel::Debug, prefix_ + Redact(std::move(line), *redact_));
  }
  const LogFunc* log_;
  const std::vector<std::string>* redact_;
  std::string prefix_;
  std::string pending_;
};

// A TCP connection of our own, so that a failure to reach the machine says
// exactly why (libssh reports only text). The socket is returned blocking.
Result<int> DialTcp(const std::string& host, unsigned port, int timeout_seconds) {
  std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  std::string context = "ssh: connecting to " + where;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); rc != 0) {
    std::string why = rc == EAI_SYSTEM ? sys::ErrnoText(errno) : gai_strerror(rc);
    ConnectFailure record{.unresolved = true};
    return Fail(ConnectFailureError(record, context + ": the name " + host + " does not resolve (" + why + ")",
                                    Error::Tagged(ErrTag::Network, "lookup " + host + ": " + why)));
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int last_errno = 0;
  bool timed_out = false;
  for (addrinfo* ai = list; ai != nullptr && !timed_out; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    int err = 0;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
          err = ETIMEDOUT;
          timed_out = true;
        } else if (ready < 0) {
          err = errno;
        } else {
          socklen_t len = sizeof err;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      freeaddrinfo(list);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    last_errno = err;
    close(fd);
  }
  freeaddrinfo(list);
  ConnectFailure record{.errno_code = last_errno, .timed_out = timed_out};
  std::string why =
      timed_out ? "timed out after " + std::to_string(timeout_seconds) + " s" : sys::ErrnoText(last_errno);
  return Fail(ConnectFailureError(record, context + ": " + why,
                                  Error::Tagged(timed_out ? ErrTag::Timeout : ErrTag::Network,
                                                "dial tcp " + where + ": connect: " + sys::ErrnoText(last_errno))));
}

// Appends one known-hosts line, creating the file (0600) and its folder (0700) when missing.
Status AddKnownHost(const fs::path& file, std::string entry) {
  if (!entry.empty() && entry.back() != '\n') entry += '\n';
  if (file.has_parent_path()) {
    if (auto st = sys::MkdirAll(file.parent_path(), 0700); !st) return st;
  }
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(sys::PathError("open", file, errno));
  // A file that lacks its last newline would glue our line to its last one.
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    int rfd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char last = '\n';
    if (rfd >= 0) {
      if (pread(rfd, &last, 1, st.st_size - 1) != 1) last = '\n';
      close(rfd);
    }
    if (last != '\n') entry.insert(0, "\n");
  }
  size_t done = 0;
  while (done < entry.size()) {
    ssize_t n = write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      close(fd);
      return Fail(sys::PathError("write", file, e));
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return Fail(sys::PathError("close", file, errno));
  return {};
}

class SSHConnection final : public Connection {
 public:
  SSHConnection(Settings settings, const sys::Environment& env, LogFunc log)
      : settings_(std::move(settings)), log_(std::move(log)) {
    home_ = HomeDir(env);
    agent_socket_ = env.Get("SSH_AUTH_SOCK").value_or("");
    known_hosts_env_ = env.Get("SSH_KNOWN_HOSTS").value_or("");
  }
  ~SSHConnection() override { Disconnect(); }
  SSHConnection(const SSHConnection&) = delete;
  SSHConnection& operator=(const SSHConnection&) = delete;

  Status Connect() override;
  void Disconnect() override;
  const Settings& settings() const override { return settings_; }
  std::string String() const override {
    return settings_.user + "@" + settings_.address + ":" + std::to_string(settings_.port);
  }
  const OSRelease& OS() const override { return os_; }

  Result<std::string> Exec(std::string_view command, const ExecOptions& options) override;
  Result<std::string> Sudo(std::string_view command) override { return Exec(command, ExecOptions{.sudo = true}); }
  Result<bool> FileExist(std::string_view path) override;
  Status MkDir(std::string_view path) override;
  Status Chmod(std::string_view path, std::string_view mode) override;
  Status Remove(std::string_view path) override;
  Status WriteFile(std::string_view path, std::string_view content, std::string_view mode) override;

 private:
  void Log(LogLevel level, std::string_view text) const {
    if (log_) log_(level, text);
  }
  std::string SessionError() const { return api_->get_error(session_); }
  std::string OptionText(ssh_options_e option) const {
    char* value = nullptr;
    if (api_->options_get(session_, option, &value) != SSH_OK || value == nullptr) return {};
    std::string out = value;
    api_->string_free_char(value);
    return out;
  }
  fs::path SshDir() const { return home_.empty() ? fs::path() : fs::path(home_) / ".ssh"; }
  std::vector<fs::path> ConfigFiles() const {
    std::vector<fs::path> files;
    if (!home_.empty()) files.push_back(SshDir() / "config");
    files.emplace_back(kSystemConfig);
    return files;
  }

  Status Configure();
  Status CheckHostKey();
  Status Authenticate();
  Status Probe();
  // `command` as the way to root found at connect time runs it.
  Result<std::string> AsRoot(std::string_view command) const;
  // Runs `line` on a channel of its own; `input`, when given, is its standard input.
  Result<Outcome> Run(const std::string& line, const std::string* input, const ExecOptions& options);
  // Sends `signal_name` ("INT", "KILL") to the process group of every other
  // command this connection runs, from a channel of its own.
  void SignalOtherCommands(const char* signal_name);
  // Runs as root and logs like Exec, for the file operations; returns the outcome whatever the exit status.
  Result<Outcome> RunAsRoot(std::string_view command, std::string_view what, const std::string* input);
  Result<std::string> Finish(Outcome o);

  Settings settings_;
  LogFunc log_;
  std::string home_;
  std::string agent_socket_;
  std::string known_hosts_env_;

  const LibsshApi* api_ = nullptr;
  ssh_session session_ = nullptr;
  int socket_ = -1;  // the TCP connection DialTcp made, when no proxy runs
  ino_t socket_inode_ = 0;
  std::string host_;  // the host name after the config's HostName
  unsigned port_ = 22;
  OSRelease os_;
  RootWay root_way_ = RootWay::Unknown;
};

Status SSHConnection::Connect() {
  Disconnect();
  auto api = Libssh();
  if (!api) return Fail(api.error());
  api_ = *api;
  session_ = api_->new_session();
  if (session_ == nullptr) return Fail("ssh: creating a session failed");
  Log(LogLevel::Debug, "ssh: connecting to " + String());

  if (auto st = Configure(); !st) {
    Disconnect();
    return st;
  }
  // Reaching the machine: our own TCP connection (the reason for a failure is
  // then known exactly), unless the config names a proxy for libssh to run.
  std::string proxy = OptionText(SSH_OPTIONS_PROXYCOMMAND);
  if (proxy.empty()) {
    auto fd = DialTcp(host_, port_, kConnectTimeoutSeconds);
    if (!fd) {
      Disconnect();
      return Fail(fd.error());
    }
    // A socket handed over this way stays ours to close (Disconnect).
    socket_ = *fd;
    struct stat st {};
    if (fstat(socket_, &st) == 0) socket_inode_ = st.st_ino;
    if (api_->options_set(session_, SSH_OPTIONS_FD, &socket_) != SSH_OK) {
      std::string why = SessionError();
      Disconnect();
      return Fail("ssh: handing the connection to libssh failed: " + why);
    }
  } else {
    Log(LogLevel::Debug, "ssh: through the proxy command " + proxy);
  }
  if (api_->connect(session_) != SSH_OK) {
    std::string why = SessionError();
    Disconnect();
    return Fail("ssh: handshake with " + host_ + ":" + std::to_string(port_) + " failed: " + why);
  }
  for (auto step : {&SSHConnection::CheckHostKey, &SSHConnection::Authenticate, &SSHConnection::Probe}) {
    if (auto st = (this->*step)(); !st) {
      Disconnect();
      return st;
    }
  }
  Log(LogLevel::Debug, "ssh: connected to " + String() + " (" + os_.String() + ")");
  return {};
}

Status SSHConnection::Configure() {
  auto set = [&](ssh_options_e option, const void* value, const char* what) -> Status {
    if (api_->options_set(session_, option, value) != SSH_OK)
      return Fail(std::string("ssh: setting the ") + what + " failed: " + SessionError());
    return {};
  };
  // libssh's own reading of the config files would look for the home folder in
  // the password database; we name the files ourselves.
  bool no = false;
  if (auto st = set(SSH_OPTIONS_PROCESS_CONFIG, &no, "config processing"); !st) return st;
  if (auto st = set(SSH_OPTIONS_HOST, settings_.address.c_str(), "host"); !st) return st;
  if (!home_.empty()) {
    std::string dir = SshDir().string();
    if (auto st = set(SSH_OPTIONS_SSH_DIR, dir.c_str(), "SSH folder"); !st) return st;
  }
  // Before the config, so that its IdentityAgent wins as with OpenSSH.
  if (!agent_socket_.empty()) {
    if (auto st = set(SSH_OPTIONS_IDENTITY_AGENT, agent_socket_.c_str(), "agent socket"); !st) return st;
  }
  for (const auto& file : ConfigFiles()) {
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    if (api_->options_parse_config(session_, file.c_str()) != SSH_OK)
      return Fail("ssh: reading " + file.string() + ": " + SessionError());
  }
  // libssh reads "~" and "%d" in the config's file names as the home of the
  // password database; OpenSSH, and we, take $HOME, which sudo -E, a container
  // or a test points elsewhere. This host's identity file and known-hosts file
  // are given again, expanded from $HOME (libssh skips an identity file that
  // does not exist, so the one it expanded itself does no harm).
  if (!home_.empty()) {
    const auto files = ConfigFiles();
    if (auto id = SshConfigValue(settings_.address, "IdentityFile", files, home_, SshDir()); id) {
      std::string path = ExpandHomeInPath(*id, home_);
      if (path != *id) {
        if (auto st = set(SSH_OPTIONS_ADD_IDENTITY, path.c_str(), "identity file"); !st) return st;
      }
    }
    if (auto kh = SshConfigValue(settings_.address, "UserKnownHostsFile", files, home_, SshDir()); kh) {
      std::string first = kh->substr(0, kh->find(' '));
      std::string path = ExpandHomeInPath(first, home_);
      if (path != first) {
        if (auto st = set(SSH_OPTIONS_KNOWNHOSTS, path.c_str(), "known-hosts file"); !st) return st;
      }
    }
  }
  // After the config, so that what was given wins: the user always, the port
  // unless it is the default one (then the config's Port applies).
  if (auto st = set(SSH_OPTIONS_USER, settings_.user.c_str(), "user"); !st) return st;
  if (settings_.port != 22) {
    int port = settings_.port;
    if (auto st = set(SSH_OPTIONS_PORT, &port, "port"); !st) return st;
  }
  if (!known_hosts_env_.empty()) {
    if (auto st = set(SSH_OPTIONS_KNOWNHOSTS, known_hosts_env_.c_str(), "known-hosts file"); !st) return st;
  }
  // The host-key policy is ours (CheckHostKey, with the config's value read by
  // SshConfigValue): libssh, told StrictHostKeyChecking no, would report a
  // changed key as a known one, and nothing would warn.
  int strict = 1;
  if (auto st = set(SSH_OPTIONS_STRICTHOSTKEYCHECK, &strict, "host-key checking"); !st) return st;
  long timeout = kConnectTimeoutSeconds;
  if (auto st = set(SSH_OPTIONS_TIMEOUT, &timeout, "timeout"); !st) return st;

  host_ = OptionText(SSH_OPTIONS_HOST);
  if (host_.empty()) host_ = settings_.address;
  if (api_->options_get_port(session_, &port_) != SSH_OK) port_ = static_cast<unsigned>(settings_.port);
  if (host_ != settings_.address || port_ != static_cast<unsigned>(settings_.port))
    Log(LogLevel::Debug, "ssh: " + settings_.address + " is " + host_ + ":" + std::to_string(port_) +
                             " by the SSH client configuration");
  return {};
}

Status SSHConnection::CheckHostKey() {
  ssh_key key = nullptr;
  if (api_->get_server_publickey(session_, &key) != SSH_OK)
    return Fail("ssh: reading the host key of " + host_ + " failed: " + SessionError());
  std::string fingerprint;
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  if (api_->get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == SSH_OK) {
    if (char* fp = api_->get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len)) {
      fingerprint = fp;
      api_->string_free_char(fp);
    }
    api_->clean_pubkey_hash(&hash);
  }
  const char* type = api_->key_type_to_char(api_->key_type(key));
  std::string described = std::string(type != nullptr ? type : "key") + " " + fingerprint;
  api_->key_free(key);

  std::string who = port_ == 22 ? host_ : "[" + host_ + "]:" + std::to_string(port_);
  // Expanded by libssh at connect: $SSH_KNOWN_HOSTS, UserKnownHostsFile or ~/.ssh/known_hosts.
  std::string file = OptionText(SSH_OPTIONS_KNOWNHOSTS);
  switch (api_->session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
      Log(LogLevel::Debug, "ssh: host key of " + who + " matches " + file + " (" + described + ")");
      return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
      // OTHER: the file knows the host only by a key of another type, which the
      // machine no longer offers; OpenSSH treats that as a change too.
      auto strict = SshConfigValue(settings_.address, "StrictHostKeyChecking", ConfigFiles(), home_, SshDir());
      std::string value = strict ? *strict : "";
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (value == "no" || value == "off" || value == "false") {
        Log(LogLevel::Warn, "ssh: the host key of " + who + " is not the one in " + file + " (it offers " + described +
                                "); going on because StrictHostKeyChecking is " + *strict + " for " +
                                settings_.address + " in the SSH client configuration");
        return {};
      }
      return Fail(HostKeyMismatchError(
          HostKeyMismatch{.host = who, .file = file, .default_file = fs::path(file) == SshDir() / "known_hosts"},
          "ssh: host key mismatch for " + who + ": it offers " + described + ", which is not the key " + file +
              " holds for it. If the machine was reinstalled, remove its old key (ssh-keygen -f \"" + file +
              "\" -R \"" + who + "\") and try again; otherwise someone may be intercepting the connection"));
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
      if (file.empty()) return Fail("ssh: no known-hosts file to add " + who + " to");
      char* entry = nullptr;
      if (api_->session_export_known_hosts_entry(session_, &entry) != SSH_OK || entry == nullptr)
        return Fail("ssh: writing the host key of " + who + " failed: " + SessionError());
      std::string line = entry;
      api_->string_free_char(entry);
      if (auto st = AddKnownHost(file, line); !st)
        return Fail(st.error().Wrap("ssh: adding the host key of " + who + " to the known hosts"));
      Log(LogLevel::Info, "ssh: added the host key of " + who + " (" + described + ") to " + file);
      return {};
    }
    case SSH_KNOWN_HOSTS_ERROR:
    default: return Fail("ssh: checking the host key of " + who + " against " + file + " failed: " + SessionError());
  }
}

Status SSHConnection::Authenticate() {
  std::vector<std::string> attempted = {"none"};
  int rc = api_->userauth_none(session_, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR) return Fail("ssh: handshake failed: " + SessionError());
  int methods = api_->userauth_list(session_, nullptr);
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
    attempted.emplace_back("publickey");
    if (!settings_.key_path.empty()) {
      std::string path = settings_.key_path;
      if (path.starts_with("~/") && !home_.empty()) path = home_ + path.substr(1);
      ssh_key key = nullptr;
      if (api_->pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        std::error_code ec;
        std::string why =
            fs::exists(path, ec) ? "not a private key libssh can read without a passphrase" : "no such file";
        return Fail("ssh: reading the key " + path + ": " + why);
      }
      Log(LogLevel::Debug, "ssh: offering the key " + path);
      rc = api_->userauth_publickey(session_, nullptr, key);
      api_->key_free(key);
      // Then the agent's keys, as ssh -i does.
      if (rc == SSH_AUTH_DENIED) rc = api_->userauth_agent(session_, nullptr);
    } else {
      // The agent's keys, then the identity files (the config's, else the default ones).
      rc = api_->userauth_publickey_auto(session_, nullptr, nullptr);
    }
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (rc == SSH_AUTH_ERROR) return Fail("ssh: handshake failed: " + SessionError());
  }
  std::string list;
  for (const auto& m : attempted) list += (list.empty() ? "" : " ") + m;
  return Fail("ssh: handshake failed: ssh: unable to authenticate as " + settings_.user + ", attempted methods [" +
              list + "], no supported methods remain");
}

Status SSHConnection::Probe() {
  auto uname = Exec(Probing("uname -s"), {});
  if (!uname) return Fail(uname.error().Wrap("ssh: asking " + String() + " for its system"));
  std::string system = TrimLine(AnswerOf(*uname));
  if (system != "Linux")
    return Fail("ssh: " + String() + " runs " + (system.empty() ? "an unknown system" : system) +
                ", not Linux; only Linux machines can become nodes");

  auto release = Exec(Probing("cat /etc/os-release 2>/dev/null || cat /usr/lib/os-release"), {});
  if (release) {
    os_ = ParseOSRelease(AnswerOf(*release));
  } else {
    os_ = OSRelease{};
    Log(LogLevel::Warn, "ssh: " + String() + " has no /etc/os-release nor /usr/lib/os-release");
  }

  auto uid = Exec(Probing("id -u"), {});
  if (!uid) return Fail(uid.error().Wrap("ssh: asking " + String() + " for the login user's id"));
  if (TrimLine(AnswerOf(*uid)) == "0") {
    root_way_ = RootWay::Root;
  } else if (Exec("sudo -n true", {})) {
    root_way_ = RootWay::Sudo;
  } else if (Exec("doas -n true", {})) {
    root_way_ = RootWay::Doas;
  } else {
    root_way_ = RootWay::None;
  }
  static constexpr const char* kWays[] = {"unknown", "is root", "becomes root with sudo -n",
                                          "becomes root with doas -n", "cannot become root without a password"};
  Log(LogLevel::Debug, "ssh: " + settings_.user + " " + kWays[static_cast<int>(root_way_)]);
  return {};
}

void SSHConnection::Disconnect() {
  if (session_ != nullptr) {
    if (api_->is_connected(session_) != 0) api_->disconnect(session_);
    api_->free_session(session_);
    session_ = nullptr;
  }
  // libssh leaves a socket it was given open, except on some failures where it
  // closes it itself: close ours only if the number still names that socket.
  if (socket_ >= 0) {
    struct stat st {};
    if (fstat(socket_, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socket_inode_) close(socket_);
    socket_ = -1;
  }
  root_way_ = RootWay::Unknown;
}

Result<std::string> SSHConnection::AsRoot(std::string_view command) const {
  switch (root_way_) {
    case RootWay::Root: return std::string(command);
    case RootWay::Sudo: return "sudo -n -- sh -c " + ShellQuote(command);
    case RootWay::Doas: return "doas -n sh -c " + ShellQuote(command);
    default:
      return Fail("ssh: user " + settings_.user + " on " + settings_.address +
                  " is not root and passwordless sudo/doas is not configured; connect as root or allow " +
                  settings_.user + " to run commands as root without a password (NOPASSWD in sudoers)");
  }
}

Result<Outcome> SSHConnection::Run(const std::string& line, const std::string* input, const ExecOptions& options) {
  if (session_ == nullptr) return Fail("ssh: not connected to " + String());
  if (int sig = sys::PendingInterrupt()) return Fail(sys::InterruptedError(sig));
  ssh_channel channel = api_->channel_new(session_);
  if (channel == nullptr) return Fail("ssh: opening a channel to " + String() + " failed: " + SessionError());
  struct Closer {
    const LibsshApi* api;
    ssh_channel channel;
    ~Closer() {
      api->channel_close(channel);
      api->channel_free(channel);
    }
  } closer{api_, channel};
  if (api_->channel_open_session(channel) != SSH_OK)
    return Fail("ssh: opening a session on " + String() + " failed: " + SessionError());
  if (api_->channel_request_exec(channel, line.c_str()) != SSH_OK)
    return Fail("ssh: starting a command on " + String() + " failed: " + SessionError());
  if (input != nullptr) {
    size_t done = 0;
    while (done < input->size()) {
      uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(input->size() - done, 32768));
      int n = api_->channel_write(channel, input->data() + done, chunk);
      if (n <= 0) return Fail("ssh: sending input to a command on " + String() + " failed: " + SessionError());
      done += static_cast<size_t>(n);
    }
  }
  api_->channel_send_eof(channel);

  Outcome o;
  BoundedOutput out, err;
  const std::vector<std::string>& redact = options.redact;
  LineStreamer out_lines(&log_, &redact, "  ");
  LineStreamer err_lines(&log_, &redact, "  stderr: ");
  char buf[16384];
  const auto started = std::chrono::steady_clock::now();
  auto heard = started;
  std::optional<std::chrono::steady_clock::time_point> stop_by;  // set once interrupted
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (const int sig = sys::PendingInterrupt(); sig != 0 && !stop_by) {
      Log(LogLevel::Debug, "ssh " + String() + ": interrupted; sending the command SIG" + SignalName(sig));
      SignalOtherCommands(SignalName(sig));
      stop_by = std::chrono::steady_clock::now() + kStopGrace;
    }
    if (stop_by && now > *stop_by) {
      SignalOtherCommands("KILL");  // it had its chance to end cleanly
      break;
    }
    if (now - started > settings_.command_timeout)
      return Fail(Error::Tagged(ErrTag::Timeout, "ssh: a command on " + String() + " did not end within " +
                                                     MinutesText(settings_.command_timeout) +
                                                     " (the setting remote-command-timeout); it was given up"));
    if (now - heard > kKeepaliveAfter) {
      if (api_->send_keepalive(session_) != SSH_OK)
        return Fail("ssh: the connection to " + String() + " was lost while a command ran: " + SessionError());
      heard = now;
    }
    int n = api_->channel_read_timeout(channel, buf, sizeof buf, 0, kReadSliceMs);
    if (n < 0 && n != SSH_AGAIN && n != SSH_EOF)
      return Fail("ssh: reading the output of a command on " + String() + " failed: " + SessionError());
    if (n > 0) {
      out.Add(std::string_view(buf, static_cast<size_t>(n)));
      if (options.stream_output) out_lines.Add(std::string_view(buf, static_cast<size_t>(n)));
    }
    int m = api_->channel_read_nonblocking(channel, buf, sizeof buf, 1);
    if (m < 0 && m != SSH_AGAIN && m != SSH_EOF)
      return Fail("ssh: reading the errors of a command on " + String() + " failed: " + SessionError());
    if (m > 0) {
      err.Add(std::string_view(buf, static_cast<size_t>(m)));
      if (options.stream_output) err_lines.Add(std::string_view(buf, static_cast<size_t>(m)));
    }
    if (n > 0 || m > 0) heard = std::chrono::steady_clock::now();
    if (n <= 0 && m <= 0 && api_->channel_is_eof(channel) != 0) break;
  }
  if (options.stream_output) {
    out_lines.Flush();
    err_lines.Flush();
  }
  if (stop_by) return Fail(sys::InterruptedError(sys::PendingInterrupt()));
  o.out = out.Take();
  o.err = err.Take();
  o.exit_status = api_->channel_get_exit_status(channel);
  return o;
}

// sshd makes each command the leader of a process group of its own, a child of
// the sshd process serving this connection; closing its channel would leave it
// (and what it started) running, and sshd refuses SSH "signal" requests for
// root logins. So a second command, as root, signals the groups led by its
// siblings: the user's shell fills in its parent and itself before sudo runs.
void SSHConnection::SignalOtherCommands(const char* signal_name) {
  static constexpr std::string_view kScript =
      "parent=$1 self=$2 sig=$3\n"
      "for d in /proc/[0-9]*; do\n"
      "  s=$(cat \"$d/stat\" 2>/dev/null) || continue\n"
      "  pid=${d#/proc/}\n"
      "  set -- ${s##*) }\n"  // state, parent, group, ... after the command name
      "  [ \"$2\" = \"$parent\" ] && [ \"$pid\" != \"$self\" ] && [ \"$3\" = \"$pid\" ] && kill -s \"$sig\" -- "
      "\"-$pid\"\n"
      "done\n"
      "exit 0\n";
  const std::string args = std::string(" sh \"$PPID\" \"$$\" ") + signal_name;
  std::string line;
  switch (root_way_) {
    case RootWay::Sudo: line = "sudo -n -- sh -c " + ShellQuote(kScript) + args; break;
    case RootWay::Doas: line = "doas -n sh -c " + ShellQuote(kScript) + args; break;
    // Without a way to root, every command runs as the user, who may signal them.
    default: line = "sh -c " + ShellQuote(kScript) + args; break;
  }
  ssh_channel channel = api_->channel_new(session_);
  if (channel == nullptr) return;
  if (api_->channel_open_session(channel) == SSH_OK && api_->channel_request_exec(channel, line.c_str()) == SSH_OK) {
    api_->channel_send_eof(channel);
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + kStopGrace;
    while (std::chrono::steady_clock::now() < until && api_->channel_is_eof(channel) == 0) {
      if (api_->channel_read_timeout(channel, buf, sizeof buf, 0, kReadSliceMs) == SSH_ERROR) break;
      if (api_->channel_read_nonblocking(channel, buf, sizeof buf, 1) == SSH_ERROR) break;
    }
  }
  api_->channel_close(channel);
  api_->channel_free(channel);
}

Result<std::string> SSHConnection::Finish(Outcome o) {
  if (o.exit_status == 0) return std::move(o.out);
  if (o.exit_status < 0)
    return Fail("command failed: no exit status (it was ended by a signal, or the connection was)");
  return Fail("command failed: exit status " + std::to_string(o.exit_status));
}

Result<std::string> SSHConnection::Exec(std::string_view command, const ExecOptions& options) {
  std::string line(command);
  if (options.sudo) {
    auto wrapped = AsRoot(command);
    if (!wrapped) return Fail(wrapped.error());
    line = std::move(*wrapped);
  }
  // The command as given, not as wrapped: quoting for the wrapper would hide a
  // secret with a quote in it from the redaction.
  Log(LogLevel::Debug,
      "ssh " + String() + (options.sudo ? " (as root): " : ": ") + Redact(std::string(command), options.redact));
  auto o = Run(line, nullptr, options);
  if (!o) return Fail(o.error());
  // A failure's error carries no output; the caller may still want what was printed.
  if (options.output != nullptr) *options.output = o->out;
  if (o->exit_status != 0 && !options.stream_output && !o->err.empty())
    Log(LogLevel::Debug, "ssh: the command's standard error:\n" + Redact(TrimLine(o->err), options.redact));
  return Finish(std::move(*o));
}

Result<Outcome> SSHConnection::RunAsRoot(std::string_view command, std::string_view what, const std::string* input) {
  auto wrapped = AsRoot(command);
  if (!wrapped) return Fail(wrapped.error());
  Log(LogLevel::Debug, "ssh " + String() + " (as root): " + std::string(what.empty() ? command : what));
  auto o = Run(*wrapped, input, {});
  if (o && o->exit_status != 0 && !o->err.empty())
    Log(LogLevel::Debug, "ssh: the command's standard error:\n" + TrimLine(o->err));
  return o;
}

Result<bool> SSHConnection::FileExist(std::string_view path) {
  auto o = RunAsRoot("test -e " + ShellQuote(path), {}, nullptr);
  if (!o) return Fail(o.error());
  if (o->exit_status == 0) return true;
  if (o->exit_status == 1) return false;
  return Fail(Finish(std::move(*o)).error().Wrap("ssh: checking whether " + std::string(path) + " exists"));
}

Status SSHConnection::MkDir(std::string_view path) {
  auto o = RunAsRoot("mkdir -p -- " + ShellQuote(path), {}, nullptr);
  if (!o) return Fail(o.error());
  if (auto r = Finish(std::move(*o)); !r) return Fail(r.error().Wrap("ssh: creating the folder " + std::string(path)));
  return {};
}

Status SSHConnection::Chmod(std::string_view path, std::string_view mode) {
  auto o = RunAsRoot("chmod " + ShellQuote(mode) + " -- " + ShellQuote(path), {}, nullptr);
  if (!o) return Fail(o.error());
  if (auto r = Finish(std::move(*o)); !r)
    return Fail(r.error().Wrap("ssh: changing the mode of " + std::string(path) + " to " + std::string(mode)));
  return {};
}

Status SSHConnection::Remove(std::string_view path) {
  auto o = RunAsRoot("rm -f -- " + ShellQuote(path), {}, nullptr);
  if (!o) return Fail(o.error());
  if (auto r = Finish(std::move(*o)); !r) return Fail(r.error().Wrap("ssh: removing " + std::string(path)));
  return {};
}

Status SSHConnection::WriteFile(std::string_view path, std::string_view content, std::string_view mode) {
  std::string target(path);
  if (content.empty()) return Fail("ssh: refusing to write an empty file to " + target);
  if (!OctalMode(mode))
    return Fail("ssh: writing " + target + ": the mode " + Quote(mode) + " is not octal (like 0644)");
  // The content goes through the channel's standard input into a temporary file
  // that install then puts in place with its mode (parents created): never on a
  // command line, never in the log.
  std::string script = "tmp=$(mktemp) || exit 1; cat >\"$tmp\" && install -D -m " + ShellQuote(mode) + " \"$tmp\" " +
                       ShellQuote(target) + "; rc=$?; rm -f \"$tmp\"; exit $rc";
  std::string input(content);
  auto o = RunAsRoot(
      script, "write " + target + " (" + std::to_string(content.size()) + " bytes, mode " + std::string(mode) + ")",
      &input);
  if (!o) return Fail(o.error());
  if (auto r = Finish(std::move(*o)); !r) return Fail(r.error().Wrap("ssh: writing " + target));
  return {};
}

}  // namespace

std::unique_ptr<Connection> NewSSHConnection(Settings settings, const sys::Environment& env, LogFunc log) {
  return std::make_unique<SSHConnection>(std::move(settings), env, std::move(log));
}

}  // namespace nv::remote
