// The SSH connection against a real machine (tests/support/ssh_node_test_support.hpp):
// sshd of Debian bookworm in namespaces of its own on 127.0.0.1. Each client has
// a throwaway home folder (HOME through the environment given to the
// connection) with its own ~/.ssh.
#include "remote/ssh_connection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ssh_node_test_support.hpp"
#include "support/temp_dir.hpp"

namespace nv::remote {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SshNode;

// A user of this machine: a home folder, an environment and a log of their own.
class Client {
 public:
  Client() {
    env.Set("HOME", home().string());
    fs::create_directories(ssh_dir());
    fs::permissions(ssh_dir(), fs::perms::owner_all);
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path ssh_dir() const { return home() / ".ssh"; }
  void WriteConfig(const std::string& text) const { dir_.Write("home/.ssh/config", text); }

  std::unique_ptr<Connection> Make(Settings settings) {
    return NewSSHConnection(std::move(settings), env, [this](LogLevel level, std::string_view text) {
      log.emplace_back(level, std::string(text));
    });
  }
  /// A connection as root to `node` with its client key.
  std::unique_ptr<Connection> Make(const SshNode& node, std::string user = "root") {
    return Make(Settings{
        .user = std::move(user), .address = node.host(), .port = node.port(), .key_path = node.client_key().string()});
  }
  std::string LogText() const {
    std::string all;
    for (const auto& [level, text] : log) all += text + "\n";
    return all;
  }
  bool Logged(LogLevel level, std::string_view part) const {
    for (const auto& [l, text] : log)
      if (l == level && text.find(part) != std::string::npos) return true;
    return false;
  }

  sys::MapEnvironment env;
  std::vector<std::pair<LogLevel, std::string>> log;

 private:
  testing::TempDir dir_;
};

fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

size_t OpenFiles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A machine and a connection to it as root, for the tests that arrange nothing
// before connecting.
class ConnectedSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node.Start());
    conn = client.Make(node);
    ASSERT_TRUE(conn->Connect()) << client.LogText();
  }

  SshNode node;
  Client client;
  std::unique_ptr<Connection> conn;
};

TEST_F(ConnectedSsh, AddsAnUnknownHostRunsManyCommandsOverOneConnectionAndReconnects) {
  // The unknown host was added to a new ~/.ssh/known_hosts, private to the user.
  fs::path known = client.ssh_dir() / "known_hosts";
  std::string entry = ReadFile(known);
  EXPECT_TRUE(entry.starts_with("[127.0.0.1]:" + std::to_string(node.port()) + " ")) << entry;
  EXPECT_EQ(Mode(known), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(client.Logged(LogLevel::Info, "added the host key of [127.0.0.1]:" + std::to_string(node.port())));

  EXPECT_EQ(conn->OS().id, "debian");
  EXPECT_EQ(conn->OS().version_id, "12");
  EXPECT_EQ(conn->OS().fields.at("VERSION_CODENAME"), "bookworm");
  EXPECT_EQ(conn->OS().String(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(conn->String(), "root@127.0.0.1:" + std::to_string(node.port()));

  EXPECT_EQ(conn->Exec("echo hello; echo to-stderr >&2").value_or("?"), "hello\n");
  EXPECT_EQ(conn->Exec("hostname").value_or("?"), "nvnode\n");
  for (int i = 0; i < 15; ++i)
    ASSERT_EQ(conn->Exec("echo " + std::to_string(i)).value_or("?"), std::to_string(i) + "\n");
  // Root runs as itself: Sudo changes nothing.
  EXPECT_EQ(conn->Sudo("id -u").value_or("?"), "0\n");
  auto failed = conn->Exec("echo some output; exit 7");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "command failed: exit status 7");
  // One TCP connection served the probes at connect and every command since.
  EXPECT_EQ(node.ConnectionsAccepted(), 1) << node.sshd_log();
  EXPECT_EQ(Count(node.sshd_log(), "Starting session: command"), 3 + 19);  // the 3 probes of Connect, then ours

  // A second connection finds the key it added and connects without a change to the file.
  conn->Disconnect();
  EXPECT_FALSE(conn->Exec("true"));
  size_t open_files = OpenFiles();
  client.log.clear();
  auto second = client.Make(node);
  ASSERT_TRUE(second->Connect()) << client.LogText();
  EXPECT_FALSE(client.Logged(LogLevel::Info, "added"));
  EXPECT_EQ(ReadFile(known), entry);
  EXPECT_EQ(node.ConnectionsAccepted(), 2);
  // The socket goes with the connection.
  second.reset();
  EXPECT_EQ(OpenFiles(), open_files);
}

TEST(SshConnectionTest, AChangedHostKeyFailsUnlessTheConfigSaysNotToCheck) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  fs::copy_file(node.known_hosts(), client.ssh_dir() / "known_hosts");
  ASSERT_TRUE(client.Make(node)->Connect()) << client.LogText();

  ASSERT_TRUE(node.ChangeHostKeys());
  std::string before = ReadFile(client.ssh_dir() / "known_hosts");
  std::string who = "[127.0.0.1]:" + std::to_string(node.port());
  auto st = client.Make(node)->Connect();
  ASSERT_FALSE(st);
  ASSERT_NE(st.error().Find<HostKeyMismatch>(), nullptr) << st.error().text();
  EXPECT_EQ(st.error().Find<HostKeyMismatch>()->host, who);
  EXPECT_TRUE(st.error().text().starts_with("ssh: host key mismatch for " + who)) << st.error().text();
  EXPECT_EQ(ReadFile(client.ssh_dir() / "known_hosts"), before);
  // Refused after the key exchange, before offering a key.
  EXPECT_EQ(node.ConnectionsAccepted(), 2);
  EXPECT_EQ(Count(node.sshd_log(), "Accepted publickey"), 1);

  // Another host's StrictHostKeyChecking no changes nothing; this host's lets it through with a warning.
  client.WriteConfig("Host elsewhere\n  StrictHostKeyChecking no\n");
  ASSERT_FALSE(client.Make(node)->Connect());
  client.WriteConfig("Host elsewhere\n  User nobody\nHost 127.0.0.*\n  StrictHostKeyChecking no\n");
  client.log.clear();
  auto conn = client.Make(node);
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  EXPECT_TRUE(client.Logged(LogLevel::Warn, "the host key of " + who + " is not the one in")) << client.LogText();
  EXPECT_EQ(conn->Exec("echo through").value_or("?"), "through\n");
  // The old key stays: a changed key is never written over silently.
  EXPECT_EQ(ReadFile(client.ssh_dir() / "known_hosts"), before);
}

TEST(SshConnectionTest, KnownHostsFileFromTheEnvironmentOrTheConfig) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  {
    Client client;
    client.env.Set("SSH_KNOWN_HOSTS", node.known_hosts().string());
    ASSERT_TRUE(client.Make(node)->Connect()) << client.LogText();
    EXPECT_TRUE(client.Logged(LogLevel::Debug, "matches " + node.known_hosts().string())) << client.LogText();
    EXPECT_FALSE(fs::exists(client.ssh_dir() / "known_hosts"));
  }
  {
    Client client;
    fs::path file = client.home() / "elsewhere" / "hosts";
    client.WriteConfig("Host *\n  UserKnownHostsFile " + file.string() + "\n");
    ASSERT_TRUE(client.Make(node)->Connect()) << client.LogText();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Mode(file.parent_path()), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(client.ssh_dir() / "known_hosts"));
  }
}

// "~" and "%d" in the config's file names are $HOME, as with OpenSSH, not the
// home the password database gives (root's real one in this test).
TEST(SshConnectionTest, TheConfigsFileNamesTakeTheHomeFromTheEnvironment) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  for (const std::string& form : {std::string("~/"), std::string("%d/")}) {
    Client client;
    fs::copy_file(node.client_key(), client.ssh_dir() / "mykey");
    fs::permissions(client.ssh_dir() / "mykey", fs::perms::owner_read | fs::perms::owner_write);
    client.WriteConfig("Host 127.0.0.1\n  IdentityFile " + form + ".ssh/mykey\n  UserKnownHostsFile " + form + "kh\n");
    auto conn = client.Make(Settings{.user = "root", .address = node.host(), .port = node.port(), .key_path = ""});
    ASSERT_TRUE(conn->Connect()) << form << "\n" << client.LogText();
    EXPECT_TRUE(fs::exists(client.home() / "kh")) << form << "\n" << client.LogText();
  }
}

// A login shell that greets on every session prints before any answer: the
// probes still read the system, the release and who the user is.
TEST(SshConnectionTest, ABannerOfTheLoginShellIsNotTakenForAnAnswer) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  const fs::path rc = node.root() / "root/.bashrc";
  const std::string before = fs::exists(rc) ? ReadFile(rc) : std::string();
  std::ofstream(rc, std::ios::trunc) << "echo 'Welcome to node-c'\necho 'Linux 9.9 banner line'\n" << before;
  Client client;
  auto conn = client.Make(node);
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  EXPECT_EQ(conn->Exec("true").value_or("?"), "Welcome to node-c\nLinux 9.9 banner line\n") << "the shell greets";
  EXPECT_EQ(conn->OS().id, "debian");
  EXPECT_EQ(conn->OS().version_id, "12");
  EXPECT_NE(conn->Sudo("id -u").value_or("?").find("\n0\n"), std::string::npos) << "root, without sudo";
}

// A machine may print without end: what is kept is the head (where answers
// are) and the tail (what a failure shows), never the whole.
TEST_F(ConnectedSsh,
       OutputIsKeptWithinBounds) {  // Some 4.5 MB of lines numbered from 1, past the head and the tail kept.
  std::string seen;
  auto out = conn->Exec("seq 1 300000 | sed 's/$/ xxxxxxx/'", ExecOptions{.output = &seen});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_LT(out->size(), size_t{2} << 20);
  EXPECT_TRUE(out->starts_with("1 xxxxxxx\n2 xxxxxxx\n")) << out->substr(0, 40);
  EXPECT_TRUE(out->ends_with("299999 xxxxxxx\n300000 xxxxxxx\n")) << out->substr(out->size() - 40);
  EXPECT_NE(out->find(" bytes of output left out]\n"), std::string::npos);
  EXPECT_EQ(seen, *out);
}

// A command that never ends is given up at the time limit, with an error that
// says so, and the connection serves the next command.
TEST(SshConnectionTest, ACommandThatNeverEndsIsGivenUpAtTheTimeLimit) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  auto conn = client.Make(Settings{.user = "root",
                                   .address = node.host(),
                                   .port = node.port(),
                                   .key_path = node.client_key().string(),
                                   .command_timeout = std::chrono::seconds(2)});
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  auto hung = conn->Exec("sleep 600", {});
  ASSERT_FALSE(hung);
  EXPECT_NE(hung.error().FindTag(ErrTag::Timeout), nullptr);
  EXPECT_EQ(hung.error().text(), "ssh: a command on root@127.0.0.1:" + std::to_string(node.port()) +
                                     " did not end within 2s (the setting remote-command-timeout); it was given up");
  EXPECT_EQ(conn->Exec("echo next", {}).value_or("?"), "next\n");
}

TEST(SshConnectionTest, AnAliasOfTheSshConfigTakesItsHostPortAndKey) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  client.WriteConfig(
      "Host mynode\n"
      "  HostName 127.0.0.1\n"
      "  Port " +
      std::to_string(node.port()) +
      "\n"
      "  IdentityFile " +
      node.client_key().string() +
      "\n"
      "  User ignored\n");
  auto conn = client.Make(Settings{.user = "root", .address = "mynode", .port = 22, .key_path = ""});
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  EXPECT_EQ(conn->Exec("id -un").value_or("?"), "root\n");
  EXPECT_TRUE(client.Logged(LogLevel::Debug, "mynode is 127.0.0.1:" + std::to_string(node.port())));
}

TEST(SshConnectionTest, RefusedKeysAndUnreachablePortsAreTold) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  fs::path stranger = client.home() / "stranger";
  ASSERT_EQ(testing::RunShellLine("ssh-keygen -q -t ed25519 -N '' -f " + stranger.string(), client.home()).code, 0);

  size_t open_files = OpenFiles();
  struct Case {
    std::string name;
    Settings settings;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {"a key the machine does not know",
            {.address = node.host(), .port = node.port(), .key_path = stranger.string()},
            "ssh: handshake failed: ssh: unable to authenticate as root, attempted methods [none publickey], no "
            "supported methods remain"},
           {"no key at all (an empty home, no agent)",
            {.address = node.host(), .port = node.port()},
            "unable to authenticate"},
           {"a key file that is not there",
            {.address = node.host(), .port = node.port(), .key_path = (client.home() / "absent").string()},
            "ssh: reading the key " + (client.home() / "absent").string() + ": no such file"},
       }) {
    auto st = client.Make(c.settings)->Connect();
    ASSERT_FALSE(st) << c.name;
    EXPECT_NE(st.error().text().find(c.text), std::string::npos) << c.name << ": " << st.error().text();
    EXPECT_EQ(st.error().Find<ConnectFailure>(), nullptr) << c.name;
  }

  // Failed connections leave no socket open.
  EXPECT_EQ(OpenFiles(), open_files);

  int closed = node.port();
  node.Stop();
  auto st = client.Make(Settings{.address = "127.0.0.1", .port = closed})->Connect();
  ASSERT_FALSE(st);
  const auto* failure = st.error().Find<ConnectFailure>();
  ASSERT_NE(failure, nullptr) << st.error().text();
  EXPECT_EQ(failure->errno_code, ECONNREFUSED);
  EXPECT_FALSE(failure->timed_out);
  EXPECT_EQ(st.error().text(), "ssh: connecting to 127.0.0.1:" + std::to_string(closed) + ": connection refused");
  EXPECT_NE(st.error().FindTag(ErrTag::Network), nullptr);
}

TEST(SshConnectionTest, BecomesRootWithPasswordlessSudoOnly) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  ASSERT_TRUE(node.AddUser("alice", false));
  ASSERT_TRUE(node.AddUser("bob", true));
  Client client;

  auto alice = client.Make(node, "alice");
  ASSERT_TRUE(alice->Connect()) << client.LogText();
  EXPECT_EQ(alice->Exec("id -un").value_or("?"), "alice\n");
  auto refused = alice->Sudo("id -u");
  ASSERT_FALSE(refused);
  EXPECT_NE(
      refused.error().text().find("user alice on 127.0.0.1 is not root and passwordless sudo/doas is not configured"),
      std::string::npos)
      << refused.error().text();
  EXPECT_FALSE(alice->FileExist("/etc"));
  EXPECT_FALSE(alice->WriteFile("/etc/x", "x", "0644"));

  auto bob = client.Make(node, "bob");
  ASSERT_TRUE(bob->Connect()) << client.LogText();
  EXPECT_EQ(bob->Exec("id -un").value_or("?"), "bob\n");
  EXPECT_EQ(bob->Sudo("id -u").value_or("?"), "0\n");
  // Quotes of every kind survive the wrapping in sh -c '...'.
  EXPECT_EQ(bob->Sudo(R"(printf '%s|' "it's" 'say "hi"' "\$HOME" 'a\b')").value_or("?"), "it's|say \"hi\"|$HOME|a\\b|");
  ASSERT_TRUE(bob->WriteFile("/root/from-bob", "made by bob\n", "0600"));
  EXPECT_EQ(ReadFile(node.root() / "root/from-bob"), "made by bob\n");
  EXPECT_EQ(fs::status(node.root() / "root/from-bob").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  struct stat st {};
  ASSERT_EQ(stat((node.root() / "root/from-bob").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(SshConnectionTest, TheAgentsKeysServeWhenNoKeyIsGiven) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  testing::SshAgent agent;
  ASSERT_TRUE(agent.Start(node.scratch()));
  ASSERT_TRUE(agent.Add(node.client_key()));
  Client client;
  Settings settings{.address = node.host(), .port = node.port()};
  ASSERT_FALSE(client.Make(settings)->Connect());  // the empty home has no key of its own
  client.env.Set("SSH_AUTH_SOCK", agent.socket().string());
  auto conn = client.Make(settings);
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  EXPECT_EQ(conn->Exec("echo agent").value_or("?"), "agent\n");
}

TEST(SshConnectionTest, FileOperationsAsRootKeepContentOutOfTheLog) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  auto conn = client.Make(node);
  ASSERT_TRUE(conn->Connect()) << client.LogText();

  // Every byte value, quotes, a secret, and no newline at the end.
  std::string secret = "token-5f1e9c-SECRET";
  std::string content = "key: '" + secret + "'\n\"$(reboot)\" `x` \\\n";
  for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
  std::string path = "/etc/norvane/it's a dir/node.yaml";

  EXPECT_EQ(conn->FileExist(path).value_or(true), false);
  ASSERT_TRUE(conn->WriteFile(path, content, "0640"));
  EXPECT_EQ(ReadFile(node.root() / path.substr(1)), content);
  EXPECT_EQ(Mode(node.root() / path.substr(1)), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(conn->FileExist(path).value_or(false), true);
  // No temporary file is left behind.
  EXPECT_EQ(node.Run("ls /tmp").out, "");

  ASSERT_TRUE(conn->Chmod(path, "0600"));
  EXPECT_EQ(Mode(node.root() / path.substr(1)), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(conn->MkDir("/var/lib/norvane/a b/c"));
  EXPECT_TRUE(fs::is_directory(node.root() / "var/lib/norvane/a b/c"));
  ASSERT_TRUE(conn->Remove(path));
  EXPECT_FALSE(fs::exists(node.root() / path.substr(1)));
  EXPECT_TRUE(conn->Remove(path));  // already gone: no error

  auto empty = conn->WriteFile("/etc/empty", "", "0644");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "ssh: refusing to write an empty file to /etc/empty");
  EXPECT_FALSE(conn->WriteFile("/etc/x", "x", "0644; reboot"));
  EXPECT_FALSE(conn->Chmod("/nonexistent", "0600"));

  std::string log = client.LogText();
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  EXPECT_NE(log.find("write " + path + " (" + std::to_string(content.size()) + " bytes, mode 0640)"), std::string::npos)
      << log;
  // What sshd saw of the command lines has none of it either.
  EXPECT_EQ(node.sshd_log().find(secret), std::string::npos);
}

TEST(SshConnectionTest, StreamsOutputLinesAndRedactsSecrets) {
  SshNode node;
  ASSERT_TRUE(node.Start());
  Client client;
  auto conn = client.Make(node);
  ASSERT_TRUE(conn->Connect()) << client.LogText();
  client.log.clear();

  auto out = conn->Exec("printf 'one\\ntwo\\n'; echo oops >&2; sleep 0.3; echo pw=hunter2; printf tail",
                        ExecOptions{.stream_output = true, .redact = {"hunter2"}});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "one\ntwo\npw=hunter2\ntail");  // the result is the real output
  std::vector<std::string> lines;
  for (const auto& [level, text] : client.log) {
    EXPECT_EQ(level, LogLevel::Debug) << text;
    lines.push_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ssh root@127.0.0.1:" + std::to_string(node.port()) +
                           ": printf 'one\\ntwo\\n'; echo oops >&2; sleep 0.3; echo pw=REDACTED; printf tail",
                       "  one", "  two", "  stderr: oops", "  pw=REDACTED", "  tail"}));

  // Without streaming, only a failed command's standard error reaches the log.
  client.log.clear();
  auto failed = conn->Sudo("echo visible; echo 'cannot do it' >&2; exit 3");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "command failed: exit status 3");
  EXPECT_TRUE(client.Logged(LogLevel::Debug, "cannot do it"));
  EXPECT_FALSE(client.Logged(LogLevel::Debug, "  visible"));
}

}  // namespace
}  // namespace nv::remote
