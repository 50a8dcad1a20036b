#include "support/ssh_node_test_support.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>
#include "support/build_paths.hpp"

namespace nv::testing {

namespace {

namespace fs = std::filesystem;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr const char* kSshdConfig = "/etc/ssh/nv_test_sshd_config";

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// A port of 127.0.0.1 that nothing listens on at the moment of asking.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Starts `argv` with standard input on /dev/null and both outputs appended to
// `log`; the child is killed should this process die first.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void KillAndReap(pid_t& pid, int sig) {
  if (pid <= 0) return;
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// "S" from /proc/PID/stat's third field and the parent from its fourth; empty when gone.
std::pair<std::string, pid_t> ProcState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return {"", 0};
  std::istringstream fields(stat.substr(paren + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return {state, parent};
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (ProcState(pid).second == parent) children.push_back(pid);
  }
  return children;
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

void Unmount(const fs::path& target) {
  // The machine's processes die with its PID namespace, but the kernel may
  // take a moment to let go of their files.
  for (int i = 0; i < 50; ++i) {
    if (umount2(target.c_str(), 0) == 0 || errno == EINVAL || errno == ENOENT) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  umount2(target.c_str(), MNT_DETACH);
}

bool WriteText(const fs::path& path, const std::string& text, fs::perms mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  std::error_code ec;
  fs::permissions(path, mode, ec);
  return !ec;
}

}  // namespace

fs::path GoldenRoot() {
  if (const char* env = std::getenv("NV_GOLDEN_ROOT"); env != nullptr && *env != '\0') return env;
  return nv::testing::kGoldenRoot;
}

AssertionResult EnsureGoldenRoot() {
  fs::path root = GoldenRoot();
  if (root.empty()) return AssertionFailure() << "no golden root: set NV_GOLDEN_ROOT or build with CMake";
  if (fs::exists(root / ".complete")) return AssertionSuccess();
  std::string script = std::string(nv::testing::kSourceDir) + "/scripts/golden_root.sh";
  TempDir scratch;
  ShellOutcome o =
      RunShellLine("bash " + ShellQuoteForTest(script) + " " + ShellQuoteForTest(root.string()), scratch.path());
  if (o.code != 0 || !fs::exists(root / ".complete"))
    return AssertionFailure() << "the golden root " << root << " could not be built (scripts/golden_root.sh exited "
                              << o.code << "):\n"
                              << o.err;
  return AssertionSuccess();
}

SshNode::~SshNode() { Stop(); }

AssertionResult SshNode::Start(Init init, const std::function<void(const fs::path& root)>& prepare) {
  init_ = init;
  if (geteuid() != 0) return AssertionFailure() << "SshNode needs root (mounts, namespaces, chroot)";
  std::vector<std::string> tools = {"unshare", "chroot", "ssh-keygen"};
  if (init_ == Init::kSystemd) tools.emplace_back("systemd-nspawn");
  for (const std::string& tool : tools)
    if (!HaveTool(tool))
      return AssertionFailure() << tool << " is not installed (scripts/setup.sh installs the SSH tests' tools)";
  if (auto r = EnsureGoldenRoot(); !r) return r;
  fs::path lower = GoldenRoot();

  // The overlay's writable layers live on a tmpfs of their own: any file
  // system under the temp folder then serves, and the node's writes vanish with it.
  fs::path rw = scratch() / "rw";
  merged_ = scratch() / "root";
  fs::create_directories(rw);
  fs::create_directories(merged_);
  if (mount("tmpfs", rw.c_str(), "tmpfs", 0, "mode=0700") != 0)
    return AssertionFailure() << "mounting a tmpfs on " << rw << ": " << std::strerror(errno);
  rw_mounted_ = true;
  fs::create_directories(rw / "upper");
  fs::create_directories(rw / "work");
  std::string options =
      "lowerdir=" + lower.string() + ",upperdir=" + (rw / "upper").string() + ",workdir=" + (rw / "work").string();
  if (mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) != 0)
    return AssertionFailure() << "mounting the overlay of " << lower << " on " << merged_ << ": "
                              << std::strerror(errno);
  overlay_mounted_ = true;

  ShellOutcome keygen = RunShellLine(
      "ssh-keygen -q -t ed25519 -N '' -C nv-test-client -f " + ShellQuoteForTest(client_key().string()), scratch());
  if (keygen.code != 0) return AssertionFailure() << "ssh-keygen for the client key failed: " << keygen.err;

  fs::create_directories(merged_ / "root/.ssh");
  fs::permissions(merged_ / "root/.ssh", fs::perms::owner_all);
  if (!WriteText(merged_ / "root/.ssh/authorized_keys", client_public_key(),
                 fs::perms::owner_read | fs::perms::owner_write))
    return AssertionFailure() << "writing root's authorized_keys failed";
  // sudo looks its host's name up; without this line it complains on every call.
  std::ofstream(merged_ / "etc/hosts", std::ios::app) << "127.0.1.1 " << kNodeHostName << "\n";
  if (prepare) prepare(merged_);
  return StartSshd();
}

AssertionResult SshNode::StartSshd() {
  bool fixed_port = port_ != 0;
  fs::path log = scratch() / "sshd.log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!fixed_port) port_ = FreePort();
    if (port_ == 0) return AssertionFailure() << "no free port on 127.0.0.1";
    std::string config =
        "ListenAddress 127.0.0.1\n"
        "Port " +
        std::to_string(port_) +
        "\n"
        "HostKey /etc/ssh/ssh_host_ed25519_key\n"
        "HostKey /etc/ssh/ssh_host_ecdsa_key\n"
        "HostKey /etc/ssh/ssh_host_rsa_key\n"
        "PermitRootLogin prohibit-password\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "PidFile none\n"
        "LogLevel VERBOSE\n"
        "Subsystem sftp internal-sftp\n";
    if (!WriteText(merged_ / std::string(kSshdConfig).substr(1), config,
                   fs::perms::owner_read | fs::perms::owner_write))
      return AssertionFailure() << "writing the sshd configuration failed";

    std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    int before = CountLines(sshd_log(), listening);
    sshd_pid_ = Spawn(MachineCommand(), log);
    if (sshd_pid_ < 0) return AssertionFailure() << "fork failed: " << std::strerror(errno);

    // A booting machine reaches sshd after systemd's own start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(init_ == Init::kSystemd ? 60 : 20);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (CountLines(sshd_log(), listening) > before) return AssertionSuccess();
      int status = 0;
      if (waitpid(sshd_pid_, &status, WNOHANG) == sshd_pid_) {
        sshd_pid_ = -1;
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      StopSshd();
      return AssertionFailure() << "sshd did not listen on port " << port_ << " in time; the machine's log:\n"
                                << sshd_log();
    }
    // Someone took the port between our look and sshd's bind: try another.
    if (fixed_port || sshd_log().find("Address already in use") == std::string::npos) break;
  }
  return AssertionFailure() << "sshd exited before listening; its log:\n" << sshd_log();
}

std::vector<std::string> SshNode::MachineCommand() {
  if (init_ == Init::kSystemd) {
    // systemd starts sshd from its unit, with our configuration, and sends
    // sshd's log (-e) to the console, which systemd-nspawn writes to our log.
    std::string drop_in =
        "[Service]\n"
        "ExecStartPre=\n"
        "ExecStart=\n"
        "ExecStart=/usr/sbin/sshd -D -e -f " +
        std::string(kSshdConfig) +
        "\n"
        "StandardError=journal+console\n";
    fs::create_directories(merged_ / "etc/systemd/system/ssh.service.d");
    WriteText(merged_ / "etc/systemd/system/ssh.service.d/nv-test.conf", drop_in,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // In a PID namespace of its own, so that killing unshare ends the machine
    // even when systemd-nspawn does not get to shut it down.
    return {"unshare",        "--pid",         "--fork",         "--kill-child",
            "--",             "systemd-nspawn", "--boot",        "--register=no",
            "--keep-unit",    "--quiet",       "--console=read-only", "--hostname=" + std::string(kNodeHostName),
            "--directory=" + merged_.string()};
  }
  // The machine: its own mounts (gone with it), PIDs (all its processes die
  // with its first one, which dies with unshare) and host name.
  std::string script =
      "m=$1\n"
      "mount -t proc proc \"$m/proc\"\n"
      "mount -t tmpfs -o mode=0755 tmpfs \"$m/run\"\n"
      "mkdir -p -m 0755 \"$m/run/sshd\"\n"
      "mount -t devpts -o newinstance,ptmxmode=0666 devpts \"$m/dev/pts\" 2>/dev/null || true\n"
      "hostname " +
      std::string(kNodeHostName) +
      "\n"
      "exec chroot \"$m\" /usr/sbin/sshd -D -e -f " +
      kSshdConfig + "\n";
  return {"unshare", "--mount",      "--pid", "--uts", "--fork", "--kill-child", "--propagation",
          "private", "--",           "/bin/sh", "-ec", script,   "sh",           merged_.string()};
}

void SshNode::StopSshd() {
  if (sshd_pid_ <= 0) return;
  if (init_ == Init::kSystemd) {
    // SIGTERM asks systemd-nspawn to shut the machine down in order; the
    // SIGKILL below is for a machine that does not finish within the limit.
    for (pid_t nspawn : ChildrenOf(sshd_pid_)) kill(nspawn, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(sshd_pid_, &status, WNOHANG) == sshd_pid_) {
        sshd_pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // unshare ignores SIGTERM while it waits; SIGKILL ends it, and --kill-child
  // then ends the machine's first process and with it every other. That one is
  // not our child, so wait until it has exited (gone, or a zombie of whoever
  // adopted it): only then are sshd's sockets closed and its port free.
  std::vector<pid_t> machine = ChildrenOf(sshd_pid_);
  KillAndReap(sshd_pid_, SIGKILL);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : machine) {
    while (std::chrono::steady_clock::now() < deadline) {
      std::string state = ProcState(pid).first;
      if (state.empty() || state == "Z" || state == "X") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void SshNode::Stop() {
  StopSshd();
  if (overlay_mounted_) Unmount(merged_);
  overlay_mounted_ = false;
  if (rw_mounted_) Unmount(scratch() / "rw");
  rw_mounted_ = false;
}

std::string SshNode::client_public_key() const { return ReadFile(client_key().string() + ".pub"); }

fs::path SshNode::known_hosts() const {
  std::string lines;
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    std::string pub = ReadFile(merged_ / ("etc/ssh/ssh_host_" + std::string(type) + "_key.pub"));
    // "type base64 comment": the entry keeps the first two fields.
    std::istringstream fields(pub);
    std::string kind, key;
    if (fields >> kind >> key) lines += "[127.0.0.1]:" + std::to_string(port_) + " " + kind + " " + key + "\n";
  }
  fs::path path = scratch() / "known_hosts";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << lines;
  return path;
}

void SshNode::PutCommand(const std::string& name, const std::string& body) const {
  const fs::path file = merged_ / "usr/local/bin" / name;
  std::ofstream(file) << "#!/bin/sh\n" << body;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

bool SshNode::HostRunsProcess(const std::string& command_line) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!args.empty() && args.back() == '\0') args.pop_back();
    std::replace(args.begin(), args.end(), '\0', ' ');
    if (args == command_line) return true;
  }
  return false;
}

ShellOutcome SshNode::Run(const std::string& command) const {
  return RunShellLine("chroot " + ShellQuoteForTest(merged_.string()) + " /bin/sh -c " + ShellQuoteForTest(command),
                      scratch());
}

AssertionResult SshNode::AddUser(const std::string& name, bool passwordless_sudo) {
  std::string home = "/home/" + name;
  std::string script =
      "set -e\n"
      "useradd -m -s /bin/bash " +
      name +
      "\n"
      // '*' disables the password without marking the account locked,
      // which sshd would refuse even for key logins.
      "usermod -p '*' " +
      name +
      "\n"
      "mkdir -p -m 0700 " +
      home +
      "/.ssh\n"
      "cp /root/.ssh/authorized_keys " +
      home +
      "/.ssh/authorized_keys\n"
      "chown -R " +
      name + ": " + home + "/.ssh\n";
  if (passwordless_sudo)
    script += "echo '" + name + " ALL=(ALL) NOPASSWD:ALL' >/etc/sudoers.d/" + name +
              "\n"
              "chmod 0440 /etc/sudoers.d/" +
              name + "\n";
  ShellOutcome o = Run(script);
  if (o.code != 0) return AssertionFailure() << "adding the user " << name << " failed: " << o.err;
  return AssertionSuccess();
}

AssertionResult SshNode::ChangeHostKeys() {
  StopSshd();
  ShellOutcome o = Run("rm -f /etc/ssh/ssh_host_*_key /etc/ssh/ssh_host_*_key.pub && ssh-keygen -A");
  if (o.code != 0) return AssertionFailure() << "making new host keys failed: " << o.err;
  return StartSshd();
}

std::string SshNode::sshd_log() const { return ReadFile(scratch() / "sshd.log"); }

int SshNode::ConnectionsAccepted() const { return CountLines(sshd_log(), "Connection from "); }

SshAgent::~SshAgent() { Stop(); }

AssertionResult SshAgent::Start(const fs::path& folder) {
  if (!HaveTool("ssh-agent") || !HaveTool("ssh-add"))
    return AssertionFailure() << "ssh-agent and ssh-add are not installed (openssh-client)";
  scratch_ = folder;
  socket_ = folder / "agent.sock";
  // -D: in the foreground, so this process owns it and ends it.
  pid_ = Spawn({"ssh-agent", "-D", "-a", socket_.string()}, folder / "agent.log");
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(socket_)) return AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return AssertionFailure() << "ssh-agent did not make its socket: " << ReadFile(folder / "agent.log");
}

AssertionResult SshAgent::Add(const fs::path& key) {
  ShellOutcome o = RunShellLine(
      "SSH_AUTH_SOCK=" + ShellQuoteForTest(socket_.string()) + " ssh-add " + ShellQuoteForTest(key.string()), scratch_);
  if (o.code != 0) return AssertionFailure() << "ssh-add failed: " << o.err;
  return AssertionSuccess();
}

void SshAgent::Stop() { KillAndReap(pid_, SIGTERM); }

}  // namespace nv::testing
