// The connection layer's parts that need no machine: os-release, shell quoting,
// the error records, the reading of ssh_config for StrictHostKeyChecking, and
// the loader's failure.
#include "remote/connection.hpp"

#include <gtest/gtest.h>

#include "remote/libssh_loader.hpp"
#include "remote/ssh_config.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"

namespace nv::remote {
namespace {

// One text mixes valid fields with lines the parser must drop: a comment, a blank line, one
// without an equals sign, a name with a space and an empty name.
TEST(OSReleaseTest, ParsesFieldsWithEveryQuotingTheFormatAllows) {
  OSRelease os = ParseOSRelease(
      "# a comment\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
      "ID=debian\n"
      "ID_LIKE='rhel  fedora'\n"
      "VERSION_ID=\"12\"\r\n"
      "ESCAPED=\"a \\\"quoted\\\" \\$word\\\\ and \\n kept\"\n"
      "BARE=one\\ word\n"
      "MIXED=\"a\"'b'c\n"
      "\n"
      "not a field\n"
      "BAD KEY=x\n"
      "=nokey\n"
      "EMPTY=\n");
  EXPECT_EQ(os.pretty_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os.id, "debian");
  // The two spaces in the ID_LIKE value must not produce an empty entry between the names.
  EXPECT_EQ(os.id_like, (std::vector<std::string>{"rhel", "fedora"}));
  // The line ends in a carriage return, which has to be trimmed before unquoting or it would
  // become part of the value.
  EXPECT_EQ(os.version_id, "12");
  // Inside double quotes a backslash before n escapes nothing, so both characters stay, while
  // those before the quotes, the dollar sign and the backslash are removed.
  EXPECT_EQ(os.fields.at("ESCAPED"), "a \"quoted\" $word\\ and \\n kept");
  EXPECT_EQ(os.fields.at("BARE"), "one word");
  // Double-quoted, single-quoted and bare pieces that touch form one value.
  EXPECT_EQ(os.fields.at("MIXED"), "abc");
  EXPECT_EQ(os.fields.at("EMPTY"), "");
  EXPECT_EQ(os.fields.count("BAD KEY"), 0u);
  // The eight valid names, EMPTY among them, and nothing from the dropped lines.
  EXPECT_EQ(os.fields.size(), 8u);
  EXPECT_EQ(os.String(), "Debian GNU/Linux 12 (bookworm)");
}

TEST(OSReleaseTest, StringFallsBackToIdAndVersion) {
  EXPECT_EQ(ParseOSRelease("ID=alpine\nVERSION_ID=3.20.1\n").String(), "alpine 3.20.1");
  EXPECT_EQ(ParseOSRelease("ID=arch\n").String(), "arch");
  EXPECT_EQ(OSRelease{}.String(), "");
}

// Each text goes through a real shell, and printf %s adds no newline, so the output must equal the
// input byte for byte.
TEST(ShellQuoteTest, AShellReadsBackExactlyTheText) {
  testing::TempDir scratch;
  for (std::string text : {"plain", "", "it's", "'", "a \"b\" $HOME `x` \\ \n; rm -rf /", "''''"}) {
    auto o = testing::RunShellLine("printf %s " + ShellQuote(text), scratch.path());
    EXPECT_EQ(o.out, text) << ShellQuote(text);
  }
  // The quoted word is closed after "it", a double-quoted apostrophe follows, and a new quoted
  // word opens for "s".
  EXPECT_EQ(ShellQuote("it's"), "'it'\"'\"'s'");
}

TEST(ErrorRecordsTest, AreFoundDownTheChain) {
  Error mismatch = HostKeyMismatchError(HostKeyMismatch{.host = "[10.0.0.5]:2222"}, "ssh: host key mismatch");
  Error wrapped = mismatch.Wrap("adding the node");
  ASSERT_NE(wrapped.Find<HostKeyMismatch>(), nullptr);
  EXPECT_EQ(wrapped.Find<HostKeyMismatch>()->host, "[10.0.0.5]:2222");
  // Searching for the other record type must give null, not the record that is there.
  EXPECT_EQ(wrapped.Find<ConnectFailure>(), nullptr);
  EXPECT_EQ(wrapped.text(), "adding the node: ssh: host key mismatch");

  Error refused = ConnectFailureError(ConnectFailure{.errno_code = ECONNREFUSED}, "ssh: connecting to h:22: refused",
                                      Error::Tagged(ErrTag::Network, "connect: connection refused"));
  ASSERT_NE(refused.Find<ConnectFailure>(), nullptr);
  EXPECT_EQ(refused.Find<ConnectFailure>()->errno_code, ECONNREFUSED);
  // The tag sits on the cause, one level below the record, so this shows that the search goes down
  // the chain.
  EXPECT_NE(refused.FindTag(ErrTag::Network), nullptr);
  // The cause's words are not added to the text, unlike with Wrap, which puts its own in front.
  EXPECT_EQ(refused.text(), "ssh: connecting to h:22: refused");
}

// The cases fix that letter case is ignored, that a question mark stands for exactly one
// character, that a star may span dots, and that an empty pattern does not match a name.
TEST(SshConfigTest, PatternsMatchAsOpenSSHDoes) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  for (auto c : std::initializer_list<Case>{{"node1", "node1", true},
                                            {"NODE1", "node1", true},
                                            {"node1", "node*", true},
                                            {"node1", "*", true},
                                            {"node12", "node?", false},
                                            {"node1", "node?", true},
                                            {"a.b.example.com", "*.example.com", true},
                                            {"example.com", "*.example.com", false},
                                            {"node1", "", false}})
    EXPECT_EQ(SshPatternMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Files are read in the order given, and the first block that applies to the host and sets the
// keyword decides; later blocks and the system file count only when nothing earlier did.
TEST(SshConfigTest, FirstValueForTheHostWins) {
  testing::TempDir dir;
  auto ssh_dir = dir.path() / ".ssh";
  // Named without a directory in the Include line, so it has to be looked up in the ssh directory
  // passed to SshConfigValue.
  dir.Write(".ssh/extra.conf", "Host included\n  StrictHostKeyChecking accept-new\n");
  auto user = dir.Write(".ssh/config",
                        "Include extra.conf\n"
                        "Host lab-* !lab-secure\n"
                        "  StrictHostKeyChecking no\n"
                        "Host lab-secure\n"
                        "  StrictHostKeyChecking=yes\n"
                        "Match host 10.0.0.*\n"
                        "  stricthostkeychecking off\n"
                        "Match exec \"true\"\n"
                        "  StrictHostKeyChecking no\n"
                        "Host *\n"
                        "  StrictHostKeyChecking ask\n");
  auto system = dir.Write("ssh_config", "Host *\n  StrictHostKeyChecking yes\n");
  auto value = [&](const char* host, std::vector<std::filesystem::path> files) {
    return SshConfigValue(host, "StrictHostKeyChecking", files, dir.path(), ssh_dir).value_or("(none)");
  };
  EXPECT_EQ(value("lab-1", {user, system}), "no");
  EXPECT_EQ(value("LAB-2", {user, system}), "no");
  // The negated pattern keeps this host out of the lab-* block, so its own block gives the value,
  // written there with an equals sign.
  EXPECT_EQ(value("lab-secure", {user, system}), "yes");
  // Matched by the Match host block, whose keyword is in lower case; the value comes back as
  // written, "off" and not "no".
  EXPECT_EQ(value("10.0.0.7", {user, system}), "off");
  EXPECT_EQ(value("included", {user, system}), "accept-new");
  // Had the Match exec block applied, its "no" would have come before the "ask" of the last block.
  EXPECT_EQ(value("other", {user, system}), "ask");
  // A file that does not exist is passed over, and the next one answers.
  EXPECT_EQ(value("other", {dir.path() / "missing", system}), "yes");
  EXPECT_EQ(value("other", {}), "(none)");
}

// The first half asks for a library name that does not exist and expects the system's own message
// plus the package to install. The second half needs libssh on the machine that runs the test.
TEST(LibsshLoaderTest, AMissingLibraryIsAClearError) {
  auto api = OpenLibsshLibrary({"libssh-absent.so.9"});
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().text(),
            "loading libssh: libssh-absent.so.9: cannot open shared object file: No such file or directory "
            "(the package libssh-4 provides it)");
  // The real one loads and resolves the whole table.
  auto real = Libssh();
  ASSERT_TRUE(real) << real.error().text();
}

}  // namespace
}  // namespace nv::remote
