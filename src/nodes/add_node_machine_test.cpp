// The add-node command end to end against a real machine: a Debian 12 root
// with sshd (SshNode), the test repository of the node agent served on
// loopback, and the stand-in's cluster, which the agent on the machine tells
// about the new node. Everything the program does to the machine goes over
// the real SSH connection with the real package manager.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "doc/json.hpp"
#include "nodes/register.hpp"
#include "provision/fake_host_test_support.hpp"
#include "standin/node_cluster.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"
#include "support/ssh_node_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace nv::nodes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kClusterID[] = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";
const fs::path kRepo = nv::testing::kNodeRepo;

/// What a node agent package installs for systemd: the one-shot unit that
/// runs the agent's init once the node file is there. Background work the
/// agent leaves behind (its later Ready report) outlives the unit.
constexpr char kInitUnitText[] =
    "[Unit]\n"
    "Description=Join the Norvane cluster\n"
    "ConditionPathExists=/etc/nrvk/node.yaml\n"
    "[Service]\n"
    "Type=oneshot\n"
    "RemainAfterExit=yes\n"
    "KillMode=process\n"
    "ExecStart=/usr/bin/nrvk-node-agent init\n";

/// One workstation (the program's home), the service with one cluster, the
/// download server and one machine. The service and the download server
/// speak HTTPS with certificates of a throwaway authority, which the
/// workstation trusts through SSL_CERT_FILE and the machine through its
/// system store, as users trust a company's authority; the agent on the
/// machine reports itself on a plain-HTTP door of the cluster.
class MachineWorld {
 public:
  ~MachineWorld() {
    if (saved_cert_file_)
      setenv("SSL_CERT_FILE", saved_cert_file_->c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }

  void SetUpMachine(testing::SshNode::Init init = testing::SshNode::Init::kNone) {
    ASSERT_TRUE(fs::exists(kRepo / ".complete")) << "the node_repo fixture did not build " << kRepo;
    if (init == testing::SshNode::Init::kSystemd) {
      // The unit goes in before the machine boots, as the package's would be after its install.
      ASSERT_TRUE(node.Start(init, [](const fs::path& root) {
        std::ofstream(root / "usr/lib/systemd/system/nrvk-node-agent-init.service") << kInitUnitText;
      }));
    } else {
      ASSERT_TRUE(node.Start(init));
    }
    TrustTestAuthorities();
    cluster.ServeRegistrationOn(registrations);
    downloads.OnPrefix("GET", "/", [this](const standin::Recorded& r) {
      if (r.path == "/yum/pubkey.gpg" && key_answer) return *key_answer;
      if (r.path.starts_with("/apt/") && apt_missing) return standin::Answer{503, "text/plain", "down\n", {}};
      fs::path file = kRepo / r.path.substr(1);
      if (r.path.find("..") != std::string::npos || !fs::is_regular_file(file))
        return standin::Answer{404, "text/plain", "not found\n", {}};
      return standin::Answer{200, "application/octet-stream", testing::ReadFile(file), {}};
    });
    // Where the agent on the machine reports the node to (tests/node/nrvk-node-agent).
    fs::create_directories(node.root() / "etc/nrvk-test");
    std::ofstream(node.root() / "etc/nrvk-test/standin") << "127.0.0.1 " << registrations.port() << "\n";
    h.env.Set("NORVANE_SERVER", api.base_url() + "/v1");
    h.env.Set("NORVANE_DOWNLOAD_BASE_URL", downloads.base_url());
    h.UseAccessToken(api.base_url());
    api.OnPrefix("POST", "/realms/", [](const standin::Recorded&) {
      return standin::Answer{200, "application/json",
                             R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})", {}};
    });
  }

  /// The command for the machine, with `extra` after the usual flags.
  testing::RunResult Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"clusters",  "add-self-managed-node", kClusterID,
                                     "--host",    node.host(),             "--ssh-port",
                                     std::to_string(node.port()),          "--ssh-key",
                                     node.client_key().string(),           "--region",
                                     "eu-central", "--zone",               "eu-central-1a",
                                     "--wait-timeout", "60s"};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.Run(args, [this](app::App& app) {
      // The program's own parts, with a short reachability probe for the filtered-address case.
      cli::Command* clusters = app.root().FindChild("clusters");
      clusters->RemoveCommand(clusters->FindChild("add-self-managed-node"));
      AddNodeDeps deps = ProgramDeps(app.runtime(), app.auth(), app.auth_world(), app.logger());
      deps.probe_timeout = probe_timeout;
      Register(app.root(), app.runtime(), std::move(deps));
    });
  }

  void TrustTestAuthorities() {
    const std::string authorities = api.ca_pem() + downloads.ca_pem();
    fs::path bundle = node.scratch() / "authorities.pem";
    std::ofstream(bundle) << authorities;
    if (const char* old = std::getenv("SSL_CERT_FILE"); old != nullptr) saved_cert_file_ = old;
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    std::ofstream(node.root() / "usr/local/share/ca-certificates/nv-test-api.crt") << api.ca_pem();
    std::ofstream(node.root() / "usr/local/share/ca-certificates/nv-test-downloads.crt") << downloads.ca_pem();
    auto updated = node.Run("update-ca-certificates");
    ASSERT_EQ(updated.code, 0) << updated.err;
  }

  testing::SshNode node;
  standin::Server api{standin::ServerOptions{.tls = true}};
  standin::NodeCluster cluster{api, kClusterID};
  standin::Server registrations;
  standin::Server downloads{standin::ServerOptions{.tls = true}};
  std::optional<standin::Answer> key_answer;
  bool apt_missing = false;  // the apt repository answers 503, as a server that is down
  std::chrono::milliseconds probe_timeout{15000};
  testing::AppHarness h;

 private:
  std::optional<std::string> saved_cert_file_;
};

class MachineTest : public ::testing::Test, public MachineWorld {
 protected:
  using MachineWorld::Run;  // not gtest's
  void SetUp() override { SetUpMachine(); }
};

TEST_F(MachineTest, MakesTheMachineANodeAndPrintsItOnceReady) {
  auto r = Run({"-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto summary = doc::ParseJson(r.out);
  ASSERT_TRUE(summary.has_value()) << r.out;
  const std::string name = testing::kNodeHostName;
  EXPECT_EQ((*summary)["name"], doc::Value(name));
  EXPECT_EQ((*summary)["status"], doc::Value("Ready"));
  EXPECT_EQ((*summary)["region"], doc::Value("eu-central"));

  // The steps, as plain lines (standard error is not a terminal here).
  for (const std::string& line : std::vector<std::string>{"==> Connecting to 127.0.0.1\n", "    Debian GNU/Linux 12 (bookworm)\n",
                           "==> Preparing the machine\n", "==> Configuring the node\n",
                           "==> Waiting for node " + name + " to register\n",
                           "==> Waiting for node " + name + " to become Ready\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;

  // The machine as the package manager and the node agent left it.
  EXPECT_EQ(node.Run("dpkg-query -W -f '${Version}' nrvk-node-agent").out, "1.12.0");
  struct stat st {};
  ASSERT_EQ(stat((node.root() / "etc/nrvk/node.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string node_file = testing::ReadFile(node.root() / "etc/nrvk/node.yaml");
  EXPECT_NE(node_file.find("  nodeName: " + name + "\n"), std::string::npos) << node_file;
  EXPECT_TRUE(fs::exists(node.root() / "etc/apt/sources.list.d/norvane.list"));
  EXPECT_FALSE(fs::exists(node.root() / "etc/apt/sources.list.d/norvane-test.list"));
  // The reachability probe, then one SSH connection for every command of the run.
  EXPECT_EQ(node.ConnectionsAccepted(), 2);
}

// SIGTERM (a service manager stopping the run) while apt-get runs on the
// machine: the command there stops with the program, the step says so, and the
// status is the shell's for SIGTERM; as root and through sudo alike.
TEST_F(MachineTest, SigtermStopsTheCommandOnTheMachineAndEndsWith143) {
  const std::string hang = "sleep 617";  // a command line nothing else on this host runs
  node.PutCommand("apt-get", ": >/var/lib/apt-get.started\n" + hang + "\n: >/var/lib/apt-get.survived\n");
  ASSERT_TRUE(node.AddUser("ops", /*passwordless_sudo=*/true));
  const fs::path started = node.root() / "var/lib/apt-get.started";
  for (const std::string user : {"root", "ops"}) {
    SCOPED_TRACE(user);
    fs::remove(started);
    std::thread stopper([&] {
      for (int i = 0; i < 1200 && !fs::exists(started); ++i) std::this_thread::sleep_for(50ms);
      // Only while the command runs: the run holds SIGTERM then, and nothing else would.
      if (fs::exists(started) && testing::SshNode::HostRunsProcess(hang)) ::kill(::getpid(), SIGTERM);
    });
    auto r = Run({"--ssh-username", user});
    stopper.join();
    ASSERT_TRUE(fs::exists(started)) << r.err;
    EXPECT_EQ(r.code, 143) << r.err;
    EXPECT_NE(r.err.find("\n    interrupted after "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error:"), std::string::npos) << r.err;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i, std::this_thread::sleep_for(100ms))
      gone = !testing::SshNode::HostRunsProcess(hang);
    EXPECT_TRUE(gone) << "the command on the machine outlived the program\n" << node.sshd_log();
    EXPECT_FALSE(fs::exists(node.root() / "var/lib/apt-get.survived"));
  }
}

TEST_F(MachineTest, VerboseRunShowsTheRemoteWorkButNeverTheSecrets) {
  auto r = Run({"--verbose", "--no-wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("apt-get"), std::string::npos) << "the remote commands are logged";
  // The two secrets of the join information, as the machine received them.
  std::string node_file = testing::ReadFile(node.root() / "etc/nrvk/node.yaml");
  auto value_of = [&](const std::string& key) {
    size_t at = node_file.find("  " + key + ": ");
    if (at == std::string::npos) return std::string();
    at += key.size() + 4;
    return node_file.substr(at, node_file.find('\n', at) - at);
  };
  std::string token = value_of("bootstrapToken"), auth_key = value_of("key");
  ASSERT_FALSE(token.empty()) << node_file;
  ASSERT_FALSE(auth_key.empty()) << node_file;
  EXPECT_EQ(r.err.find(token), std::string::npos) << "bootstrap token in the log";
  EXPECT_EQ(r.err.find(auth_key), std::string::npos) << "tailscale key in the log";
}

// What the machine says of itself (its release name, what its commands print)
// reaches the terminal without its control characters: a hostile PRETTY_NAME
// can neither retitle nor recolour it, in the plain steps or the verbose log.
TEST_F(MachineTest, TheMachinesControlCharactersNeverReachTheTerminal) {
  std::ofstream(node.root() / "etc/os-release", std::ios::trunc)
      << "PRETTY_NAME=\"\x1b]0;PWNED-TITLE\x07\x1b[41mDebian 12\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n"
         "VERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\n";
  auto r = Run({"--verbose", "--no-wait", "-o", "table"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("    ]0;PWNED-TITLE  [41mDebian 12\n"), std::string::npos) << "the release, as text\n" << r.err;
  for (std::string_view control : {"\x1b", "\x07", "\xc2\x9b"}) {
    EXPECT_EQ(r.err.find(control), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
  }
}

// A pre-release cluster installs the newest agent from the pre-release
// repository; once the cluster is released, a second run drops that
// repository and apt goes back down to the pinned version.
TEST_F(MachineTest, PreReleaseRepositoryComesAndGoesWithTheClusterVersion) {
  auto describe = [&](const std::string& version) {
    cluster.SetDescription(doc::Value(doc::Map{{"id", kClusterID},
                                               {"status", "running"},
                                               {"version_current", version},
                                               {"endpoint", api.base_url()}}));
  };
  const fs::path pre_release = node.root() / "etc/apt/sources.list.d/norvane-test.list";
  describe("1.31.4");
  auto first = Run({"--no-wait"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(fs::exists(pre_release));
  EXPECT_EQ(node.Run("dpkg-query -W -f '${Version}' nrvk-node-agent").out, "1.13.0");

  describe("1.31.4-nrvk.12");
  auto second = Run({"--no-wait"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_FALSE(fs::exists(pre_release));
  EXPECT_EQ(node.Run("dpkg-query -W -f '${Version}' nrvk-node-agent").out, "1.12.0");
}

// The RHEL family over the same real machine: its os-release says Rocky Linux 9,
// and the real dnf and rpm install from the signed yum repositories of the
// download server. A pre-release cluster gets the newest agent; a released one
// pins its version, down (dnf install will not go back) and up again.
TEST_F(MachineTest, RhelFamilyInstallsThroughDnfReleasePreReleaseAndDowngrade) {
  std::ofstream(node.root() / "etc/os-release", std::ios::trunc)
      << "NAME=\"Rocky Linux\"\nVERSION_ID=\"9.4\"\nID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n"
         "PRETTY_NAME=\"Rocky Linux 9.4 (Blue Onyx)\"\n";
  auto describe = [&](const std::string& version) {
    cluster.SetDescription(doc::Value(doc::Map{
        {"id", kClusterID}, {"status", "running"}, {"version_current", version}, {"endpoint", api.base_url()}}));
  };
  auto installed = [&] { return node.Run("rpm -q --qf '%{VERSION}' nrvk-node-agent").out; };
  const fs::path pre_release = node.root() / "etc/yum.repos.d/norvane-test.repo";
  struct Case {
    const char* cluster_version;
    const char* agent;
    bool pre_release_repo;
  };
  const Case cases[] = {
      {"1.31.4", "1.13.0", true},           // pre-release: the newest of both repositories
      {"1.31.4-nrvk.12", "1.12.0", false},  // released, older than what is there: a downgrade
      {"1.31.4-nrvk.13", "1.13.0", false},  // released, newer: an upgrade by install
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cluster_version);
    describe(c.cluster_version);
    auto r = Run({"--no-wait", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("    Rocky Linux 9.4 (Blue Onyx)\n"), std::string::npos) << r.err;
    EXPECT_EQ(installed(), c.agent);
    EXPECT_EQ(fs::exists(pre_release), c.pre_release_repo);
    auto agent = node.Run("head -n 3 /usr/bin/nrvk-node-agent");
    EXPECT_NE(agent.out.find(std::string("(version ") + c.agent + ")"), std::string::npos) << agent.out;
  }
  EXPECT_EQ(testing::ReadFile(node.root() / "etc/yum.repos.d/norvane.repo"),
            "[norvane]\nname=Norvane\nbaseurl=" + downloads.base_url() + "/yum/\nenabled=1\ngpgcheck=1\ngpgkey=" +
                downloads.base_url() + "/yum/pubkey.gpg\n");
  // rpm checked every package against the repository's key, which dnf imported.
  EXPECT_NE(node.Run("rpm -q gpg-pubkey --qf '%{SUMMARY}\\n'").out.find("norvane test repository"), std::string::npos);
  EXPECT_FALSE(fs::exists(node.root() / "etc/apt/sources.list.d/norvane.list")) << "apt was not touched";
}

// A machine that runs systemd: the agent's init runs as its unit, and when
// the unit fails, its journal lines tell why.
class BootedMachineTest : public ::testing::Test, public MachineWorld {
 protected:
  using MachineWorld::Run;  // not gtest's
  void SetUp() override { SetUpMachine(testing::SshNode::Init::kSystemd); }
};

TEST_F(BootedMachineTest, InitRunsAsTheUnitAndTheNodeBecomesReady) {
  auto r = Run({"-o", "json", "--verbose"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto summary = doc::ParseJson(r.out);
  ASSERT_TRUE(summary.has_value()) << r.out;
  EXPECT_EQ((*summary)["status"], doc::Value("Ready"));
  EXPECT_NE(r.err.find(": starting nrvk-node-agent-init.service"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("systemctl show nrvk-node-agent-init.service"), std::string::npos) << r.err;
}

// The unit stays active after its first run (RemainAfterExit): a second run
// of the command must run it, and so register the node, again.
TEST_F(BootedMachineTest, ARunAgainRunsTheUnitAgain) {
  auto first = Run({"--no-wait"});
  ASSERT_EQ(first.code, 0) << first.err;
  const size_t after_first = registrations.requests().size();
  ASSERT_GT(after_first, 0u) << "the agent did not report the node";
  auto second = Run({"--no-wait"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_GT(registrations.requests().size(), after_first) << "the second run did not run the agent's init";
}

TEST_F(BootedMachineTest, FailingUnitIsReportedWithItsJournal) {
  std::ofstream(node.root() / "etc/nrvk-test/fail-init");
  auto r = Run();
  EXPECT_EQ(r.code, 1) << r.err;
  // systemctl restart fails with the unit; the lines after the reason are the unit's journal.
  for (const char* line : {"configuring the node failed: ",
                           "nrvk-node-agent: the kubelet did not start: bootstrap token rejected",
                           "nrvk-node-agent-init.service: Main process exited, code=exited, status=1/FAILURE"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.out, "");
}

// Each way a real machine can refuse, with what the person then reads and the
// exit code a script sees. Every case runs on a fresh machine, as a test of its
// own, so the cases spread over the cores.
class MachineFailures;
struct MachineFailure {
  std::string name;
  std::function<void(MachineFailures&, std::vector<std::string>&)> arrange;
  int code;
  std::string message;  // found in standard error
};

class MachineFailures : public ::testing::TestWithParam<MachineFailure>, public MachineWorld {
 public:
  using MachineWorld::Run;  // not gtest's

 protected:
  void SetUp() override { SetUpMachine(); }
  void TearDown() override {
    if (filler >= 0) close(filler);
  }

 public:
  // A port whose queue one unanswered connection fills: new connections hang, as on a filtered address.
  std::unique_ptr<provision::testing::LoopbackPort> full;
  int filler = -1;
};

const MachineFailure kMachineFailures[] = {
    {"NothingListening",
     [](MachineFailures&, std::vector<std::string>& args) {
       args = {"--ssh-port", std::to_string(provision::testing::ClosedLoopbackPort())};
     },
     75,
     "nothing is listening for SSH on 127.0.0.1. Check --host and --ssh-port; a machine that was just created "
     "may still be booting"},
    {"Filtered",
     [](MachineFailures& t, std::vector<std::string>& args) {
       t.full = std::make_unique<provision::testing::LoopbackPort>(0);
       t.filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_in a{};
       a.sin_family = AF_INET;
       a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
       a.sin_port = htons(static_cast<uint16_t>(t.full->port()));
       ASSERT_EQ(connect(t.filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
       t.probe_timeout = 300ms;
       args = {"--ssh-port", std::to_string(t.full->port())};
     },
     75,
     "could not reach 127.0.0.1 within 300ms. Check the address, that the machine is up, and that a firewall "
     "allows SSH from here"},
    {"WrongKey",
     [](MachineFailures& t, std::vector<std::string>& args) {
       fs::path other = t.node.scratch() / "other_key";
       ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + other.string()).c_str()), 0);
       args = {"--ssh-key", other.string()};
     },
     77, "127.0.0.1 refused the login as \"root\" with "},
    {"ChangedHostKey",
     [](MachineFailures& t, std::vector<std::string>&) {
       fs::create_directories(fs::path(*t.h.env.Get("HOME")) / ".ssh");
       fs::copy_file(t.node.known_hosts(), fs::path(*t.h.env.Get("HOME")) / ".ssh/known_hosts");
       ASSERT_TRUE(t.node.ChangeHostKeys());
     },
     // The machine listens off port 22, so its entry is "[127.0.0.1]:port", the one to remove.
     64,
     "the SSH host key of 127.0.0.1 does not match the one recorded in ~/.ssh/known_hosts. If the machine was "
     "reinstalled or its address reused, remove the old entry with `ssh-keygen -R \"[127.0.0.1]:"},
    // $SSH_KNOWN_HOSTS names the file that holds the old key: the advice edits that one.
    {"ChangedHostKeyInAnotherFile",
     [](MachineFailures& t, std::vector<std::string>&) {
       fs::path file = t.node.scratch() / "other_known_hosts";
       fs::copy_file(t.node.known_hosts(), file);
       t.h.env.Set("SSH_KNOWN_HOSTS", file.string());
       ASSERT_TRUE(t.node.ChangeHostKeys());
     },
     64,
     "/other_known_hosts. If the machine was reinstalled or its address reused, remove the old entry with "
     "`ssh-keygen -f \""},
    {"NoPasswordlessSudo",
     [](MachineFailures& t, std::vector<std::string>& args) {
       ASSERT_TRUE(t.node.AddUser("deploy", /*passwordless_sudo=*/false));
       args = {"--ssh-username", "deploy"};
     },
     1, "passwordless"},
    {"UnsupportedRelease",
     [](MachineFailures& t, std::vector<std::string>&) {
       std::ofstream(t.node.root() / "etc/os-release", std::ios::trunc)
           << "PRETTY_NAME=\"Ubuntu 20.04.6 LTS\"\nID=ubuntu\nID_LIKE=debian\nVERSION_ID=\"20.04\"\n"
              "VERSION_CODENAME=focal\n";
     },
     1,
     "Ubuntu 20.04.6 LTS is not a supported release; supported: Ubuntu 22.04 (jammy) and 24.04 (noble), "
     "Debian 12 (bookworm) and 13 (trixie), and the RHEL family (RHEL, Rocky, AlmaLinux, CentOS Stream) 9 and 10"},
    {"KeyServerAnswersHtml",
     [](MachineFailures& t, std::vector<std::string>&) {
       t.key_answer = standin::Answer{200, "text/html", "<html><body>maintenance</body></html>", {}};
     },
     1, " did not serve an armored public key"},
    {"KeyServerRefuses",
     [](MachineFailures& t, std::vector<std::string>&) {
       t.key_answer = standin::Answer{403, "text/plain", "no\n", {}};
     },
     1, "/yum/pubkey.gpg: 403 Forbidden"},
    // Once the machine has lists of the repository, apt-get update ends well when
    // it cannot fetch them again (it warns and keeps the old ones): ours failing
    // is the step's failure all the same.
    {"AptRepositoryGoneOnARunAgain",
     [](MachineFailures& t, std::vector<std::string>&) {
       auto first = t.Run({"--no-wait"});
       ASSERT_EQ(first.code, 0) << first.err;
       t.apt_missing = true;
     },
     1, "apt-get update could not use the Norvane repository:\nErr:"},
    {"NodeAgentFails",
     [](MachineFailures& t, std::vector<std::string>&) { std::ofstream(t.node.root() / "etc/nrvk-test/fail-init"); }, 1,
     "configuring the node failed: command failed: exit status 1\nnrvk-node-agent: starting the kubelet\n"
     "nrvk-node-agent: the kubelet did not start: bootstrap token rejected"},
    {"NeverReady",
     [](MachineFailures& t, std::vector<std::string>& args) {
       std::ofstream(t.node.root() / "etc/nrvk-test/never-ready");
       args = {"--wait-timeout", "3s"};
     },
     1,
     "node nvnode registered but did not become Ready in time; check `kubectl describe node nvnode` for the "
     "condition it is stuck on"},
};

TEST_P(MachineFailures, EndsTheRunWithItsKindAndMessage) {
  const MachineFailure& c = GetParam();
  std::vector<std::string> args;
  c.arrange(*this, args);
  if (HasFatalFailure()) return;
  auto r = Run(args);
  EXPECT_EQ(r.code, c.code) << r.err;
  // After the steps, the error's envelope (standard error is not a terminal here).
  size_t envelope = r.err.starts_with("{") ? 0 : r.err.find("\n{");
  auto parsed = doc::ParseJson(envelope == std::string::npos ? "" : r.err.substr(envelope));
  ASSERT_TRUE(parsed.has_value()) << r.err;
  std::string message((*parsed)["error"]["message"].as_string());
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Each, MachineFailures, ::testing::ValuesIn(kMachineFailures),
                         [](const ::testing::TestParamInfo<MachineFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace nv::nodes
