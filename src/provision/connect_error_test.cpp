#include "provision/connect_error.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "provision/fake_host_test_support.hpp"
#include "provision/probe.hpp"

namespace nv::provision {
namespace {

using namespace std::chrono_literals;
using Kind = ConnectErrorKind;

remote::Settings At(std::string address, std::string key = "") {
  return {.user = "ubuntu", .address = std::move(address), .port = 22, .key_path = std::move(key)};
}

Error Probe(remote::ConnectFailure f) { return remote::ConnectFailureError(f, "dial tcp 10.0.0.5:22: failed"); }

TEST(ProbeAddress, BracketsIPv6AndDefaultsThePort) {
  EXPECT_EQ(probeAddress(At("2001:db8::5")), "[2001:db8::5]:22");
  EXPECT_EQ(probeAddress(At("10.0.0.5")), "10.0.0.5:22");
  remote::Settings s = At("node.example.com");
  s.port = 2222;
  EXPECT_EQ(probeAddress(s), "node.example.com:2222");
  s.port = 0;
  EXPECT_EQ(probeAddress(s), "node.example.com:22");
}

TEST(ClassifyConnectError, EachFailureGetsItsKindAndMessage) {
  struct Case {
    const char* name;
    Error err;
    remote::Settings settings;
    Kind kind;
    std::string want;
  };
  const Case cases[] = {
      {"host key changed",
       remote::HostKeyMismatchError({"10.0.0.5"}, "ssh: handshake failed: knownhosts: key mismatch"), At("10.0.0.5"),
       Kind::HostKeyMismatch,
       "the SSH host key of 10.0.0.5 does not match the one recorded in ~/.ssh/known_hosts. If the machine was "
       "reinstalled or its address reused, remove the old entry with `ssh-keygen -R 10.0.0.5` and run the command "
       "again"},
      // Off port 22 the file names the host with its port, and ssh-keygen must be given that entry.
      {"host key changed off port 22",
       remote::HostKeyMismatchError({.host = "[10.0.0.5]:2204", .file = "/home/u/.ssh/known_hosts"}, "mismatch"),
       At("10.0.0.5"), Kind::HostKeyMismatch,
       "the SSH host key of 10.0.0.5 does not match the one recorded in ~/.ssh/known_hosts. If the machine was "
       "reinstalled or its address reused, remove the old entry with `ssh-keygen -R \"[10.0.0.5]:2204\"` and run the "
       "command again"},
      // Another known-hosts file ($SSH_KNOWN_HOSTS, UserKnownHostsFile) is the one named and edited.
      {"host key changed in another file",
       remote::HostKeyMismatchError({.host = "10.0.0.5", .file = "/etc/kh", .default_file = false}, "mismatch"),
       At("10.0.0.5"), Kind::HostKeyMismatch,
       "the SSH host key of 10.0.0.5 does not match the one recorded in /etc/kh. If the machine was reinstalled or "
       "its address reused, remove the old entry with `ssh-keygen -f \"/etc/kh\" -R 10.0.0.5` and run the command "
       "again"},
      // Wrapped deeper in the chain, and beating a refused connect.
      {"host key mismatch wrapped",
       remote::HostKeyMismatchError({"h"}, "knownhosts", Probe({.errno_code = ECONNREFUSED})).Wrap("connect"),
       At("10.0.0.5"), Kind::HostKeyMismatch, ""},
      {"refused", Probe({.errno_code = ECONNREFUSED}).Wrap("dial"), At("10.0.0.5"), Kind::HostUnreachable,
       "nothing is listening for SSH on 10.0.0.5. Check --host and --ssh-port; a machine that was just created may "
       "still be booting"},
      {"timed out", Probe({.errno_code = ETIMEDOUT, .timed_out = true}), At("2001:db8::5"), Kind::HostUnreachable,
       "could not reach 2001:db8::5 within 15s. Check the address, that the machine is up, and that a firewall "
       "allows SSH from here"},
      {"connect timed out (errno only)", Probe({.errno_code = ETIMEDOUT}), At("10.0.0.5"), Kind::HostUnreachable,
       "could not reach 10.0.0.5 within 15s. Check the address, that the machine is up, and that a firewall allows "
       "SSH from here"},
      {"tagged network time-out", Error::Tagged(ErrTag::Timeout, "i/o timeout").Wrap("read"), At("10.0.0.5"),
       Kind::HostUnreachable,
       "could not reach 10.0.0.5 within 15s. Check the address, that the machine is up, and that a firewall allows "
       "SSH from here"},
      {"no route", Probe({.errno_code = EHOSTUNREACH}), At("10.0.0.5"), Kind::HostUnreachable,
       "could not reach 10.0.0.5 within 15s. Check the address, that the machine is up, and that a firewall allows "
       "SSH from here"},
      {"network unreachable", Probe({.errno_code = ENETUNREACH}), At("10.0.0.5"), Kind::HostUnreachable,
       "could not reach 10.0.0.5 within 15s. Check the address, that the machine is up, and that a firewall allows "
       "SSH from here"},
      {"unresolved", Probe({.unresolved = true}), At("my-alias"), Kind::HostUnreachable,
       "my-alias does not resolve. Check --host"},
      {"auth with agent only",
       Error::New("ssh: handshake failed: ssh: unable to authenticate, attempted methods [none publickey]"),
       At("10.0.0.5"), Kind::SSHAuthenticationFailed,
       "10.0.0.5 refused the login as \"ubuntu\" with the ssh-agent. Check --ssh-username and --ssh-key, and that "
       "the public key is in that user's authorized_keys"},
      {"auth with key", Error::New("unable to authenticate").Wrap("ssh: handshake failed"),
       At("10.0.0.5", "/home/me/.ssh/id_ed25519"), Kind::SSHAuthenticationFailed,
       "10.0.0.5 refused the login as \"ubuntu\" with /home/me/.ssh/id_ed25519 and the ssh-agent. Check "
       "--ssh-username and --ssh-key, and that the public key is in that user's authorized_keys"},
      {"anything else", Error::New("ssh: handshake failed: EOF"), At("10.0.0.5"), Kind::HostUnreachable,
       "could not connect to 10.0.0.5: ssh: handshake failed: EOF"},
  };
  for (const Case& tc : cases) {
    Error got = classifyConnectError(tc.err, tc.settings, 15s);
    if (!tc.want.empty()) {
      EXPECT_EQ(got.text(), tc.want) << tc.name;
    }
    EXPECT_EQ(ConnectErrorKindOf(got), tc.kind) << tc.name;
    // The original failure stays reachable below the message.
    ASSERT_NE(got.cause(), nullptr) << tc.name;
    EXPECT_EQ(got.cause()->text(), tc.err.text()) << tc.name;
  }
}

TEST(ClassifyConnectError, UserIsQuotedWithEscapes) {
  remote::Settings s = At("10.0.0.5");
  s.user = "we\"ird\\";
  Error got = classifyConnectError(Error::New("unable to authenticate"), s, 15s);
  EXPECT_EQ(got.text().substr(0, 47), R"(10.0.0.5 refused the login as "we\"ird\\" with )");
}

TEST(ConnectErrorKindOf, FindsKindsAndTheLayersHostKeyRecord) {
  Error plain = Error::New("boom");
  EXPECT_EQ(ConnectErrorKindOf(plain), std::nullopt);
  // The SSH layer's own mismatch record counts, even unclassified.
  EXPECT_EQ(ConnectErrorKindOf(remote::HostKeyMismatchError({"h"}, "key changed").Wrap("connect")),
            Kind::HostKeyMismatch);
  // A classified host-key error is still found as the SSH layer's record.
  Error classified = classifyConnectError(remote::HostKeyMismatchError({"h"}, "key changed"), At("h"), 15s);
  EXPECT_NE(classified.Wrap("provision").Find<remote::HostKeyMismatch>(), nullptr);
  EXPECT_EQ(ConnectErrorKindText(Kind::HostUnreachable), "host unreachable");
  EXPECT_EQ(ConnectErrorKindText(Kind::SSHAuthenticationFailed), "ssh authentication failed");
  EXPECT_EQ(ConnectErrorKindText(Kind::HostKeyMismatch), "host key mismatch");
}

// The probe against real sockets: what the kernel answers must land in the right row.
Error ProbeAndClassify(const remote::Settings& s, std::chrono::milliseconds timeout) {
  Status st = ProbeTCP(s.address, s.port, timeout);
  EXPECT_FALSE(st.has_value());
  if (st) return Error::New("probe unexpectedly succeeded");
  return classifyConnectError(st.error(), s, timeout);
}

TEST(ProbeTCP, ListeningPortSucceeds) {
  testing::LoopbackPort open;
  EXPECT_TRUE(ProbeTCP("127.0.0.1", open.port(), 5s));
}

TEST(ProbeTCP, ClosedPortIsNothingListening) {
  remote::Settings s = At("127.0.0.1");
  s.port = testing::ClosedLoopbackPort();
  Error got = ProbeAndClassify(s, 5s);
  EXPECT_EQ(got.text(),
            "nothing is listening for SSH on 127.0.0.1. Check --host and --ssh-port; a machine that was just "
            "created may still be booting");
  EXPECT_EQ(ConnectErrorKindOf(got), Kind::HostUnreachable);
}

TEST(ProbeTCP, UnknownNameDoesNotResolve) {
  Error got = ProbeAndClassify(At("nonexistent.invalid"), 5s);
  EXPECT_EQ(got.text(), "nonexistent.invalid does not resolve. Check --host");
}

// A listener whose accept queue is full drops further SYNs (Linux does so even
// with SYN cookies on), so a connect to it hangs like one to a filtered port.
TEST(ProbeTCP, SilentPortTimesOutWithTheConfiguredLimit) {
  testing::LoopbackPort full(/*backlog=*/0);
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(full.port()));
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  usleep(50 * 1000);  // let the handshake land in the queue

  remote::Settings s = At("127.0.0.1");
  s.port = full.port();
  auto start = std::chrono::steady_clock::now();
  Error got = ProbeAndClassify(s, 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  close(filler);
  EXPECT_EQ(got.text(),
            "could not reach 127.0.0.1 within 300ms. Check the address, that the machine is up, and that a firewall "
            "allows SSH from here");
  EXPECT_TRUE(isTimeout(got));
  EXPECT_GE(took, 250ms);  // it waited for the limit rather than failing at once
}

}  // namespace
}  // namespace nv::provision
