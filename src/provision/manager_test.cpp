/*
 * Exercises the manager against an in-memory host, checking three records side by side: the
 * reporter's events, the log lines and a journal written by the phases. The first tests use
 * ProbePhase objects whose flags make a chosen stage fail or be skipped. The last ones call
 * Provision with the real phases and a local HTTP server that serves the key. Connect and
 * disconnect counts on the host show how far each run got and whether the connection was closed.
 */
#include "provision/manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "provision/fake_host_test_support.hpp"
#include "provision/provision.hpp"
#include "standin/server.hpp"
#include "sys/clock.hpp"

namespace nv::provision {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;

constexpr const char* kKey = provision::testing::kTestPublicKey;

// A phase that records what the manager does with it, in a shared journal.
class ProbePhase : public Phase, public WithConfig, public Conditional, public WithCleanup {
 public:
  // The journal is shared by all phases of a test, so its order shows how their calls interleave.
  // The host is kept so that CleanUp can look at the connection state.
  ProbePhase(std::string title, std::vector<std::string>* journal, FakeHost* host)
      : title_(std::move(title)), journal_(journal), host_(host) {}
  std::string Title() const override { return title_; }
  Status Prepare(Context& ctx) override {
    // The suffix appears only when the context already holds a configurer, which shows that the
    // load came before Prepare. The entry is written before a failure is returned, so a failing
    // Prepare is visible too.
    journal_->push_back("prepare " + title_ + (ctx.configurer != nullptr ? " with configurer" : ""));
    return prepare_fails ? Fail("prepare of " + title_ + " failed") : Status{};
  }
  bool ShouldRun() const override { return should_run; }
  Status Run() override {
    journal_->push_back("run " + title_);
    return run_fails ? Fail(title_ + " broke") : Status{};
  }
  void CleanUp() override {
    // Records the connection state at the moment of the call, which lets a test prove that
    // clean-up comes after the disconnect.
    journal_->push_back("cleanup " + title_ + (host_->connected ? " (connected)" : " (disconnected)"));
  }

  // The defaults describe a phase that runs and succeeds. Tests flip one flag between Add and Run.
  bool prepare_fails = false;
  bool should_run = true;
  bool run_fails = false;

 private:
  std::string title_;
  std::vector<std::string>* journal_;
  FakeHost* host_;
};

// An in-memory Ubuntu machine behind a real listening loopback port, so the
// reachability probe runs for real.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.os = testing::Ubuntu2404();
    host.settings_.port = port.port();
    cfg = testing::ValidConfig();
    // ProbePhase downloads nothing, so this answer matters only to tests that go through
    // Provision.
    server.On("GET", "/yum/pubkey.gpg", standin::Answer{.content_type = "text/plain", .body = kKey});
    options.download_base_url = server.base_url();
    options.client = &client;
    options.clock = &clock;
    options.log = log.Func();
  }
  // The manager and the caller share the same object, so a flag set on the returned pointer still
  // affects the later run.
  std::shared_ptr<ProbePhase> Add(Manager& m, const std::string& title) {
    auto p = std::make_shared<ProbePhase>(title, &journal, &host);
    m.Append(p);
    return p;
  }

  testing::LoopbackPort port;
  standin::Server server;
  http::Client client;
  sys::FakeClock clock;
  FakeHost host;
  Config cfg;
  Options options;
  testing::LogRecorder log;
  testing::RecordingReporter reporter;
  std::vector<std::string> journal;
};

TEST_F(ManagerTest, NewNeedsConfigAndHost) {
  // Each call leaves out one argument and passes the other, so the error text can be tied to the
  // missing one.
  auto no_cfg = Manager::New(nullptr, &host, &reporter, options);
  ASSERT_FALSE(no_cfg);
  EXPECT_EQ(no_cfg.error().text(), "config is nil");
  auto no_host = Manager::New(&cfg, nullptr, &reporter, options);
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error().text(), "host is nil");
  // No reporter: steps go nowhere, the run still works.
  auto m = Manager::New(&cfg, &host, nullptr, options);
  ASSERT_TRUE(m);
  // No phases were appended, so this run is just connect, load and disconnect, and still counts as
  // a success.
  EXPECT_TRUE((*m)->Run());
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, PhasesRunInOrderAsStepsAndSkippedOnesLeaveNoTrace) {
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Add(**m, "First");
  // Only ShouldRun is switched off; Prepare still works, which is why this phase shows up in the
  // journal and the log but not in the events.
  Add(**m, "Skipped")->should_run = false;
  Add(**m, "Last");
  ASSERT_TRUE((*m)->Run());
  // The first three events belong to the connecting step, with the system's name as a detail
  // inside it. After that each phase that runs adds one begin and one end.
  EXPECT_EQ(reporter.events, (std::vector<std::string>{
                                 "begin Connecting to 127.0.0.1",
                                 "detail Ubuntu 24.04.1 LTS",
                                 "end ok",
                                 "begin First",
                                 "end ok",
                                 "begin Last",
                                 "end ok",
                             }));
  // "run First" stands before "prepare Skipped": each phase is prepared just before its own turn,
  // not all of them up front.
  EXPECT_EQ(journal, (std::vector<std::string>{"prepare First with configurer", "run First",
                                               "prepare Skipped with configurer", "prepare Last with configurer",
                                               "run Last"}));
  // The message is logged before ShouldRun is asked, so the skipped phase has a line here as well.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"debug Preparing phase 'First'", "debug Preparing phase 'Skipped'",
                                                 "debug Preparing phase 'Last'"}));
  EXPECT_EQ(host.connects, 1);
  EXPECT_EQ(host.disconnects, 1);
  EXPECT_FALSE(host.connected);
}

TEST_F(ManagerTest, PrepareFailureReportsNoStepAndRunsNoCleanUp) {
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Add(**m, "First");
  Add(**m, "Second")->prepare_fails = true;
  Status s = (*m)->Run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "prepare of Second failed");
  EXPECT_EQ(reporter.events.back(), "end ok");  // First's step; nothing for Second
  // Three events for connecting plus two for First make five, so a sixth would mean that Second
  // had opened a step.
  EXPECT_EQ(reporter.events.size(), 5u);
  // With this as the last entry, neither a run of Second nor a clean-up of First can have
  // followed.
  EXPECT_EQ(journal.back(), "prepare Second with configurer");
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, PhaseFailureEndsItsStepThenCleansUpEveryPhaseThatRanAfterDisconnecting) {
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Add(**m, "First");
  Add(**m, "Skipped")->should_run = false;
  // The failing phase comes third and one more waits behind it, so the test covers phases before,
  // at and after the failure.
  Add(**m, "Broken")->run_fails = true;
  Add(**m, "Never");
  Status s = (*m)->Run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "Broken broke");
  // Skipping three events drops the connecting step. Skipped gets no clean-up line because it
  // never ran, and Never is not reached at all.
  EXPECT_EQ(std::vector<std::string>(reporter.events.begin() + 3, reporter.events.end()),
            (std::vector<std::string>{"begin First", "end ok", "begin Broken", "end Broken broke",
                                      "detail running clean-up for: First", "detail running clean-up for: Broken"}));
  // Clean-up follows the order in which the phases ran, First before Broken, and both see the
  // connection already closed.
  EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
            (std::vector<std::string>{"cleanup First (disconnected)", "cleanup Broken (disconnected)"}));
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, ConnectFailureEndsTheFirstStepWithTheClassifiedError) {
  // The port from SetUp is open, so the probe passes and this error comes from Connect itself.
  host.connect_error = Error::New("ssh: handshake failed: ssh: unable to authenticate, attempted methods [none]");
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Add(**m, "First");
  Status s = (*m)->Run();
  ASSERT_FALSE(s);
  const std::string want =
      "127.0.0.1 refused the login as \"admin\" with the ssh-agent. Check --ssh-username and --ssh-key, and that the "
      "public key is in that user's authorized_keys";
  EXPECT_EQ(s.error().text(), want);
  EXPECT_EQ(ConnectErrorKindOf(s.error()), ConnectErrorKind::SSHAuthenticationFailed);
  // The reporter gets the same classified text as the caller, not the raw SSH message.
  EXPECT_EQ(reporter.events, (std::vector<std::string>{"begin Connecting to 127.0.0.1", "end " + want}));
  EXPECT_TRUE(journal.empty());
  // Connect failed, so there is no connection to close and Disconnect must not be called.
  EXPECT_EQ(host.disconnects, 0);
}

TEST_F(ManagerTest, ClosedPortFailsTheProbeBeforeSSH) {
  // Replaces the open port from SetUp. The host itself would accept a connection, so only the
  // probe can fail here.
  host.settings_.port = testing::ClosedLoopbackPort();
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Status s = (*m)->Run();
  ASSERT_FALSE(s);
  EXPECT_EQ(ConnectErrorKindOf(s.error()), ConnectErrorKind::HostUnreachable);
  // Calling rfind with position 0 makes this a starts-with test; the rest of the message is left
  // open.
  EXPECT_EQ(s.error().text().rfind("nothing is listening for SSH on 127.0.0.1.", 0), 0u) << s.error().text();
  // Zero connects proves that the probe ended the run before SSH was tried.
  EXPECT_EQ(host.connects, 0);
}

TEST_F(ManagerTest, UnsupportedSystemEndsTheConnectingStepAndDisconnects) {
  host.os = remote::OSRelease{.id = "fedora", .pretty_name = "Fedora Linux 40 (Server Edition)", .version_id = "40"};
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  Add(**m, "First");
  Status s = (*m)->Run();
  ASSERT_FALSE(s);
  // Only the start is compared, so adding a supported release does not break the test.
  EXPECT_EQ(s.error().text().rfind("Fedora Linux 40 (Server Edition) is not a supported release; supported: ", 0), 0u);
  EXPECT_EQ(reporter.events, (std::vector<std::string>{"begin Connecting to 127.0.0.1", "end " + s.error().text()}));
  EXPECT_TRUE(journal.empty());
  // Unlike a failed connect, this failure comes after the connection was made, so it has to be
  // closed once.
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, DetailFallsBackToIdAndVersion) {
  // Only the display name is cleared; id and version_id stay and form the fallback text.
  host.os.pretty_name.clear();
  auto m = Manager::New(&cfg, &host, &reporter, options);
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->Run());
  // Index 1 is the detail between the begin and end of the connecting step.
  EXPECT_EQ(reporter.events[1], "detail ubuntu 24.04");
}

// The whole road with the two real phases, on an apt machine.
TEST_F(ManagerTest, ProvisionInstallsAndConfiguresAndReturnsTheNodeName) {
  // The answer has a capital letter and a trailing newline, while the node name expected below is
  // "edge-7".
  host.Answer("hostname", "Edge-7\n");
  cfg.NodeAgentVersion.clear();  // a pre-release cluster
  auto r = Provision(cfg, host, &reporter, options);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->NodeName, "edge-7");
  EXPECT_EQ(reporter.events,
            (std::vector<std::string>{"begin Connecting to 127.0.0.1", "detail Ubuntu 24.04.1 LTS", "end ok",
                                      "begin Preparing the machine", "end ok", "begin Configuring the node",
                                      "end ok"}));
  // The body served over HTTP ends up unchanged on the host, which covers the whole path from
  // Prepare's download to the configurer's install.
  EXPECT_EQ(host.files["/etc/apt/keyrings/norvane.asc"], kKey);
  EXPECT_NE(host.files["/etc/apt/sources.list.d/norvane-test.list"].find(server.base_url() + "/apt-test/"),
            std::string::npos);
  // The two leading spaces matter: they place nodeName inside a nested block rather than at the
  // top level.
  EXPECT_NE(host.files["/etc/nrvk/node.yaml"].find("  nodeName: edge-7\n"), std::string::npos);
  EXPECT_EQ(host.modes["/etc/nrvk/node.yaml"], "0600");
  EXPECT_EQ(host.CommandLines().back(), "/usr/bin/nrvk-node-agent init 2>&1");
  // The warning sits between the two "Preparing" lines because the install phase logs it from Run,
  // before the next phase is prepared.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "debug Preparing phase 'Preparing the machine'",
                           "warn The cluster runs a pre-release; the node is configured with pre-release components.",
                           "debug Preparing phase 'Configuring the node'",
                           "debug admin@127.0.0.1:" + std::to_string(port.port()) + ": ensuring directory /etc/nrvk",
                           "debug admin@127.0.0.1:" + std::to_string(port.port()) +
                               ": running /usr/bin/nrvk-node-agent init",
                       }));
  // The secrets travel only inside the node file.
  for (const auto& c : host.commands) {
    EXPECT_EQ(c.command.find("SECRET"), std::string::npos) << c.command;
  }
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, ProvisionStopsOnKeyDownloadFailureAfterConnecting) {
  // Takes the place of the answer set in SetUp for the same path, so the download fails with 403.
  server.On("GET", "/yum/pubkey.gpg", standin::Answer{.status = 403, .content_type = "text/plain", .body = "no"});
  auto r = Provision(cfg, host, &reporter, options);
  ASSERT_FALSE(r);
  // The outer prefix is added by the install phase's Prepare; the rest comes from the fetch.
  EXPECT_EQ(r.error().text(),
            "fetch the Norvane repository key: fetch " + server.base_url() + "/yum/pubkey.gpg: 403 Forbidden");
  // "Preparing the machine" is absent because a phase is prepared before its step begins.
  EXPECT_EQ(reporter.events, (std::vector<std::string>{"begin Connecting to 127.0.0.1", "detail Ubuntu 24.04.1 LTS",
                                                       "end ok"}));
  // The key is downloaded before anything is run on the host, so a failed download leaves no
  // command behind.
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(host.disconnects, 1);
}

TEST_F(ManagerTest, ProvisionRefusesAnIncompleteConfigurationBeforeConnecting) {
  // One cleared field is enough to make the configuration incomplete.
  cfg.Kubernetes.ContainerdVersion.clear();
  auto r = Provision(cfg, host, &reporter, options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "containerd version is not set");
  // No events, no connects and no requests together show that the check comes before any contact
  // with the host or the server.
  EXPECT_TRUE(reporter.events.empty());
  EXPECT_EQ(host.connects, 0);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace nv::provision
