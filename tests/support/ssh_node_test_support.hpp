// A real Linux machine reachable over SSH, for tests of the SSH connection and
// of provisioning: a copy-on-write overlay of one Debian bookworm root
// (scripts/golden_root.sh, built once per test run by the CTest fixture
// golden_root) booted as its own mount, PID and host-name namespaces, with
// OpenSSH's sshd listening on 127.0.0.1 only and accepting one throwaway
// client key, for root and for the users a test adds.
//
// Needs root (mounts, namespaces, chroot). A missing tool or root is a test
// failure with the reason, never a skip: the tests this serves would otherwise
// pass without having run.
//
//   nv::testing::SshNode node;
//   ASSERT_TRUE(node.Start());
//   ... connect to 127.0.0.1:node.port() as root with node.client_key() ...
//
// With SshNode::Init::kSystemd the machine boots the same overlay with systemd
// as its first process (systemd-nspawn, sharing this machine's network so
// that sshd stays on 127.0.0.1), for tests of units and the journal.
//
// Every node shares the golden root's host keys, so node.known_hosts() lists
// keys any node offers; ChangeHostKeys() gives one node keys of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace nv::testing {

/// The host name every test machine has (its own UTS namespace).
inline constexpr char kNodeHostName[] = "nvnode";

/// Where the golden root is: $NV_GOLDEN_ROOT, else the build tree's golden-root.
std::filesystem::path GoldenRoot();

/// Runs scripts/golden_root.sh for GoldenRoot() when it is not complete (the
/// CTest fixture normally has); the failure says why the root could not be built.
::testing::AssertionResult EnsureGoldenRoot();

class SshNode {
 public:
  /// What runs as the machine's first process: sshd alone, or systemd, which
  /// then starts sshd as a unit.
  enum class Init { kNone, kSystemd };

  SshNode() = default;
  ~SshNode();
  SshNode(const SshNode&) = delete;
  SshNode& operator=(const SshNode&) = delete;

  /// Mounts the overlay, makes the client key, authorizes it for root and
  /// starts sshd on a free port of 127.0.0.1; returns once sshd listens.
  /// `prepare`, when given, changes the machine's root (the overlay, as the
  /// host sees it) before its first process starts.
  ::testing::AssertionResult Start(Init init = Init::kNone,
                                   const std::function<void(const std::filesystem::path& root)>& prepare = {});
  /// Kills the machine (all its processes) and unmounts its overlay. Idempotent.
  void Stop();

  /// The address to connect to, always 127.0.0.1.
  std::string host() const { return "127.0.0.1"; }
  int port() const { return port_; }
  /// The throwaway client private key (OpenSSH format, no passphrase); its
  /// public half is beside it with ".pub".
  std::filesystem::path client_key() const { return scratch_.path() / "client_key"; }
  std::string client_public_key() const;
  /// A known_hosts file (in this node's scratch folder) with the node's current
  /// host keys for "[127.0.0.1]:port".
  std::filesystem::path known_hosts() const;
  /// The node's root as the host sees it (the overlay), for reading files the
  /// machine wrote; Run changes it as the machine would.
  const std::filesystem::path& root() const { return merged_; }
  /// A folder of this node's for a test's own files; removed with the node.
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  /// Runs `command` under /bin/sh as root inside the machine's root (chroot).
  ShellOutcome Run(const std::string& command) const;
  /// Adds a login user who logs in with the client key, allowed passwordless
  /// sudo or not; its password is disabled without locking the account.
  ::testing::AssertionResult AddUser(const std::string& name, bool passwordless_sudo);
  /// Gives the machine new host keys and restarts sshd on the same port, as a
  /// reinstalled machine at the same address would.
  ::testing::AssertionResult ChangeHostKeys();

  /// Puts `name` on the machine's PATH (in /usr/local/bin, ahead of the
  /// system's) as a shell script with `body`.
  void PutCommand(const std::string& name, const std::string& body) const;
  /// Whether a process with exactly this command line (arguments joined by
  /// spaces) runs anywhere on this host, the machines' processes included.
  static bool HostRunsProcess(const std::string& command_line);

  /// What sshd wrote (it runs with -e), for asserting on connections.
  std::string sshd_log() const;
  /// TCP connections sshd accepted so far ("Connection from" lines).
  int ConnectionsAccepted() const;

 private:
  ::testing::AssertionResult StartSshd();
  void StopSshd();
  /// The command line that starts the machine with sshd listening on port_.
  std::vector<std::string> MachineCommand();

  Init init_ = Init::kNone;
  TempDir scratch_;
  std::filesystem::path merged_;
  bool rw_mounted_ = false;
  bool overlay_mounted_ = false;
  pid_t sshd_pid_ = -1;  // the unshare process; its child is PID 1 of the machine (or systemd-nspawn)
  int port_ = 0;
};

/// An ssh-agent of a test's own, listening on a socket in a folder of the test's.
class SshAgent {
 public:
  SshAgent() = default;
  ~SshAgent();
  SshAgent(const SshAgent&) = delete;
  SshAgent& operator=(const SshAgent&) = delete;

  ::testing::AssertionResult Start(const std::filesystem::path& folder);
  ::testing::AssertionResult Add(const std::filesystem::path& key);
  void Stop();
  /// The value for SSH_AUTH_SOCK.
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::filesystem::path socket_;
  std::filesystem::path scratch_;
  pid_t pid_ = -1;
};

}  // namespace nv::testing
