/*
 * Checks how a release is matched to a configurer and what the apt and dnf configurers then do to
 * a machine. The installer tests run against a FakeHost, which answers commands from scripted
 * output and records commands, file contents, modes and the order of operations. A command with no
 * scripted answer succeeds, so a test scripts just the failures it is about. Expected commands and
 * error texts are compared in full, so a change of wording or option order in the configurers
 * shows up here. The retry tests use a fake clock and do not really wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "provision/configurer/apt.hpp"
#include "provision/configurer/dnf.hpp"
#include "provision/configurer/linux.hpp"
#include "provision/configurer/registry.hpp"
#include "provision/fake_host_test_support.hpp"
#include "sys/clock.hpp"

namespace nv::provision::configurer {
namespace {

using namespace std::chrono_literals;
using provision::testing::FakeHost;

// It has no trailing slash, while the expected repository URLs have exactly one slash between host
// and path.
constexpr char kBase[] = "https://downloads.example.com";
constexpr char kKey[] = "-----BEGIN PGP PUBLIC KEY BLOCK-----\nkey\n-----END PGP PUBLIC KEY BLOCK-----\n";
// Spelled out instead of built from the configurer's own constant, so a changed option fails the
// tests. The " 2>&1" is added by Run, which merges stderr into the output that errors quote.
constexpr char kAptUpdate[] =
    "apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold update 2>&1";
// Ends in a space so that a test can append the package, an optional "=version" and the " 2>&1"
// that Run adds.
constexpr char kAptInstall[] =
    "DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold "
    "--allow-downgrades install ";

// An empty codename leaves VERSION_CODENAME out altogether, as on the Red Hat rows below, so
// Apt::Matches meets a missing field and not an empty one.
remote::OSRelease OS(std::string id, std::vector<std::string> like, std::string version, std::string codename,
                     std::string pretty) {
  remote::OSRelease os{.id = std::move(id), .id_like = std::move(like), .pretty_name = std::move(pretty),
                       .version_id = std::move(version)};
  if (!codename.empty()) os.fields["VERSION_CODENAME"] = codename;
  return os;
}

// EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
FakeHost Connected() {
  FakeHost h;
  EXPECT_TRUE(h.Connect());
  return h;
}

TEST(Registry, AcceptsOnlySupportedReleases) {
  struct Case {
    remote::OSRelease os;
    const char* want;  // "apt", "dnf", or the display text in the refusal
  };
  // Apt goes by codename and family, dnf by major version and family. "10.0" is cut at the dot to
  // "10" and accepted, "8.10" becomes "8" and is refused, and "focal" is refused although its
  // family is debian. Fedora 40 fails on its major version.
  const Case cases[] = {
      {OS("ubuntu", {"debian"}, "22.04", "jammy", "Ubuntu 22.04.5 LTS"), "apt"},
      {OS("ubuntu", {"debian"}, "24.04", "noble", "Ubuntu 24.04.1 LTS"), "apt"},
      {OS("debian", {}, "12", "bookworm", "Debian GNU/Linux 12 (bookworm)"), "apt"},
      {OS("debian", {}, "13", "trixie", "Debian GNU/Linux 13 (trixie)"), "apt"},
      // A derivative known only through ID_LIKE.
      {OS("pop", {"ubuntu", "debian"}, "24.04", "noble", "Pop!_OS 24.04"), "apt"},
      {OS("rhel", {"fedora"}, "9.4", "", "Red Hat Enterprise Linux 9.4 (Plow)"), "dnf"},
      {OS("rocky", {"rhel", "centos", "fedora"}, "10.0", "", "Rocky Linux 10.0"), "dnf"},
      {OS("almalinux", {"rhel", "centos", "fedora"}, "9.5", "", "AlmaLinux 9.5"), "dnf"},
      {OS("centos", {"rhel", "fedora"}, "9", "", "CentOS Stream 9"), "dnf"},
      {OS("ubuntu", {"debian"}, "20.04", "focal", "Ubuntu 20.04.6 LTS"), "Ubuntu 20.04.6 LTS"},
      {OS("fedora", {}, "40", "", "Fedora Linux 40 (Server Edition)"), "Fedora Linux 40 (Server Edition)"},
      {OS("rocky", {"rhel", "centos", "fedora"}, "8.10", "", "Rocky Linux 8.10 (Green Obsidian)"),
       "Rocky Linux 8.10 (Green Obsidian)"},
      // A codename from a supported family is not enough on a foreign system.
      {OS("arch", {}, "", "noble", ""), "arch "},
      {OS("opensuse-leap", {"suse"}, "15.6", "", ""), "opensuse-leap 15.6"},
      // An empty file names the fields it lacks, not an empty release.
      {OS("", {}, "", "", ""), ""},
  };
  for (const Case& tc : cases) {
    // No clock is given, since choosing a configurer runs nothing on a host.
    auto c = DefaultRegistry().LoadOS(tc.os, {.download_base_url = kBase});
    std::string want = tc.want;
    if (want == "apt" || want == "dnf") {
      ASSERT_TRUE(c) << tc.os.id << " " << tc.os.version_id << ": " << c.error().text();
      // The concrete type is the only sign of which configurer was chosen; whatever is not an Apt
      // counts as dnf here.
      bool is_apt = dynamic_cast<Apt*>(c->get()) != nullptr;
      EXPECT_EQ(is_apt ? "apt" : "dnf", want) << tc.os.id << " " << tc.os.version_id;
    } else {
      ASSERT_FALSE(c) << tc.os.id << " " << tc.os.version_id;
      // The refusal shows the pretty name, or ID, a space and VERSION_ID when there is none. That
      // is why the arch row, which has no version, expects "arch " with the space kept. With all
      // three empty, the message names the missing fields instead.
      if (want.empty())
        EXPECT_EQ(c.error().text(), std::string("/etc/os-release names no release (PRETTY_NAME, ID and VERSION_ID are "
                                                "missing); supported: ") +
                                        std::string(kSupportedReleases));
      else
        EXPECT_EQ(c.error().text(), want + " is not a supported release; supported: " + kSupportedReleases);
    }
  }
}

TEST(Registry, LaterRegistrationsComeFirst) {
  Registry r;
  // Matches everything, so it would also claim "odd" if registrations were tried in the order they
  // were made.
  r.Register({.match = [](const remote::OSRelease&) { return true; },
              .build = [](const Environment& e) { return std::make_unique<Apt>(e); }});
  // The builder returns a null pointer, which LoadOS must turn into an error and not hand to the
  // caller. The error also proves that this entry was picked ahead of the catch-all.
  r.Register({.match = [](const remote::OSRelease& os) { return os.id == "odd"; },
              .build = [](const Environment&) { return std::unique_ptr<Configurer>(); }});
  auto odd = r.LoadOS(OS("odd", {}, "1", "", "Odd 1"), {});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(), "unsupported OS");
  // The newer entry does not match "even", so the search goes on to the older one.
  EXPECT_TRUE(r.LoadOS(OS("even", {}, "1", "", "Even 1"), {}));
}

// In the "weird" case suse belongs to no known family and is passed over, then centos gives rhel
// before debian is reached. In the "debian" case the ID settles it and ID_LIKE is not consulted. A
// system with no known name gives an empty family, which neither configurer accepts.
TEST(FamilyOf, IdFirstThenIdLikeInOrder) {
  EXPECT_EQ(FamilyOf(OS("ubuntu", {}, "", "", "")), "debian");
  EXPECT_EQ(FamilyOf(OS("linuxmint", {"ubuntu", "debian"}, "", "", "")), "debian");
  EXPECT_EQ(FamilyOf(OS("ol", {"fedora"}, "", "", "")), "rhel");
  EXPECT_EQ(FamilyOf(OS("weird", {"suse", "centos", "debian"}, "", "", "")), "rhel");
  EXPECT_EQ(FamilyOf(OS("debian", {"rhel"}, "", "", "")), "debian");
  EXPECT_EQ(FamilyOf(OS("alpine", {}, "", "", "")), "");
}

TEST(Tail, KeepsTheLastLinesWithoutTrailingBreaks) {
  // Trailing breaks are dropped before lines are counted; otherwise the two empty lines at the end
  // would use up the limit of 2.
  EXPECT_EQ(Tail("a\nb\nc\n\n", 2), "b\nc");
  EXPECT_EQ(Tail("a\nb\nc", 3), "a\nb\nc");
  EXPECT_EQ(Tail("a\nb\nc", 15), "a\nb\nc");
  // A leading empty line does count as a line, so a limit of 2 keeps it and a limit of 1 drops it.
  EXPECT_EQ(Tail("\nb", 2), "\nb");
  EXPECT_EQ(Tail("\nb", 1), "b");
  EXPECT_EQ(Tail("", 15), "");
  EXPECT_EQ(Tail("only", 1), "only");
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "line" + std::to_string(i) + "\n";
  EXPECT_EQ(Tail(twenty, 15).substr(0, 6), "line6\n");
  // The input has 9 lines of 6 characters and 11 of 7, 131 in all. Dropping the first five lines
  // takes 30 and the final break 1, which leaves 100.
  EXPECT_EQ(Tail(twenty, 15).size(), twenty.size() - std::string("line1\nline2\nline3\nline4\nline5\n").size() - 1);
}

TEST(Run, AsRootStreamedAndFailuresCarryTheOutputTail) {
  FakeHost host = Connected();
  std::string output;
  // Five lines more than the 15 that an error keeps, so the cut falls between problem 5 and
  // problem 6.
  for (int i = 1; i <= 20; ++i) output += "E: problem " + std::to_string(i) + "\n";
  host.Answer("apt-get install broken", output, 100);
  Status s = configurer::Run(host, "apt-get install broken");
  ASSERT_FALSE(s);
  // Fatal, because the checks below index the first command.
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].command, "apt-get install broken 2>&1");
  EXPECT_TRUE(host.commands[0].sudo);
  EXPECT_TRUE(host.commands[0].streamed);
  EXPECT_EQ(s.error().text(), "command failed: exit status 100\n" + Tail(output, 15));
  EXPECT_EQ(s.error().text().find("problem 5\n"), std::string::npos);
  EXPECT_NE(s.error().text().find("problem 6\n"), std::string::npos);
}

// An empty version stands for a pre-release cluster: both sources are written and the package is
// installed without a pin. Both source lines name the same key file, so one key covers the two
// repositories.
TEST(Apt, FreshMachineGetsKeySourceAndPreReleaseThenInstallsNewest) {
  FakeHost host = Connected();
  Apt apt({.download_base_url = kBase});
  ASSERT_TRUE(apt.InstallNodeAgent(host, "", kKey));
  EXPECT_EQ(host.files["/etc/apt/keyrings/norvane.asc"], kKey);
  EXPECT_EQ(host.files["/etc/apt/sources.list.d/norvane.list"],
            "deb [signed-by=/etc/apt/keyrings/norvane.asc] https://downloads.example.com/apt/ stable main\n");
  EXPECT_EQ(host.files["/etc/apt/sources.list.d/norvane-test.list"],
            "deb [signed-by=/etc/apt/keyrings/norvane.asc] https://downloads.example.com/apt-test/ stable main\n");
  for (const char* f : {"/etc/apt/keyrings/norvane.asc", "/etc/apt/sources.list.d/norvane.list",
                        "/etc/apt/sources.list.d/norvane-test.list"})
    EXPECT_EQ(host.modes[f], "0644") << f;
  // The full list shows that the package lists are updated before the install, which needs them to
  // find the package in the sources just written.
  EXPECT_EQ(host.CommandLines(),
            (std::vector<std::string>{kAptUpdate, std::string(kAptInstall) + "nrvk-node-agent 2>&1"}));
  for (const auto& c : host.commands) EXPECT_TRUE(c.sudo) << c.command;
}

// Runs the installer twice on one host, so the second run meets the files left by the first.
TEST(Apt, ProvisionedMachineKeepsItsSourceRewritesKeyAndDropsPreRelease) {
  FakeHost host = Connected();
  Apt apt({.download_base_url = kBase});
  ASSERT_TRUE(apt.InstallNodeAgent(host, "", "old key"));  // a pre-release cluster first
  // Stands for a source list edited on the machine to point at a mirror. Its text differs from
  // what the configurer would write, so an overwrite would be noticed.
  host.files["/etc/apt/sources.list.d/norvane.list"] = "deb [signed-by=...] https://mirror.local/apt/ stable main\n";
  // The records of the first run are dropped, so the exact comparison below covers the second run
  // alone; the files stay.
  host.ops.clear();
  host.commands.clear();

  ASSERT_TRUE(apt.InstallNodeAgent(host, "1.12.0", kKey));  // then a released one
  EXPECT_EQ(host.files["/etc/apt/keyrings/norvane.asc"], kKey);
  EXPECT_EQ(host.files["/etc/apt/sources.list.d/norvane.list"],
            "deb [signed-by=...] https://mirror.local/apt/ stable main\n");
  EXPECT_FALSE(host.files.contains("/etc/apt/sources.list.d/norvane-test.list"));
  // The order matters: the key must be in place and the pre-release source gone before the update
  // reads the sources. There is no write of norvane.list, because the file already exists.
  EXPECT_EQ(host.ops, (std::vector<std::string>{
                          "write /etc/apt/keyrings/norvane.asc 0644",
                          "remove /etc/apt/sources.list.d/norvane-test.list",
                          std::string("exec ") + kAptUpdate,
                          std::string("exec ") + kAptInstall + "nrvk-node-agent=1.12.0 2>&1",
                      }));
}

TEST(Apt, LockedUpdateIsRetriedEveryFiveSecondsForFiveMinutes) {
  sys::FakeClock clock;
  FakeHost host = Connected();
  // No limit is given, so the lock is never released and the configurer has to give up by itself.
  // "Could not get lock" is the text it looks for when deciding to retry.
  host.Answer("apt-get -q -y", "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812\n", 100);
  Apt apt({.download_base_url = kBase, .clock = &clock});
  auto start = clock.SteadyNow();
  Status s = apt.InstallNodeAgent(host, "1.12.0", kKey);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(),
            "apt-get update: command failed: exit status 100\nE: Could not get lock /var/lib/apt/lists/lock. It is "
            "held by process 812");
  // Attempts at 0s, 5s, ... 300s; the one at 300s is the last.
  EXPECT_EQ(host.commands.size(), 61u);
  // Sixty waits of 5 seconds separate the 61 attempts. At 295s the patience of 300s is not used
  // up, so one more wait follows; at 300s the failure is returned without another.
  EXPECT_EQ(clock.SteadyNow() - start, 300s);

  // The lock freed after two attempts: the install follows.
  FakeHost later = Connected();
  // The last argument limits the locked answer to two uses, after which the update succeeds.
  later.Answer("apt-get -q -y", "E: Could not get lock /var/lib/dpkg/lock-frontend\n", 100, 2);
  ASSERT_TRUE(apt.InstallNodeAgent(later, "1.12.0", kKey));
  // Two locked updates, one that succeeds and the install make four.
  EXPECT_EQ(later.commands.size(), 4u);
  EXPECT_EQ(later.commands.back().command, std::string(kAptInstall) + "nrvk-node-agent=1.12.0 2>&1");
}

TEST(Apt, OtherUpdateFailuresAreNotRetried) {
  sys::FakeClock clock;
  FakeHost host = Connected();
  // Names the repository but no lock, and the command exits with 100, so the exit status decides
  // and the output is not searched for repository errors.
  host.Answer("apt-get -q -y", "E: The repository 'https://downloads.example.com/apt stable Release' is not signed.\n",
              100);
  Apt apt({.download_base_url = kBase, .clock = &clock});
  Status s = apt.InstallNodeAgent(host, "", kKey);
  ASSERT_FALSE(s);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(s.error().text().rfind("apt-get update: command failed: exit status 100\nE: The repository", 0), 0u);
  // One command means that there was neither a second update nor an install.
  EXPECT_EQ(host.commands.size(), 1u);
}

// apt-get update ends well when a source fails; a failure of ours is the
// update's failure, with apt's lines, and another source's is not ours to judge.
TEST(Apt, AnUpdateThatFailedForOurRepositoryFailsTheStep) {
  // A line is reported when it starts with "Err:", "E: " or "W: " and contains the base URL. In
  // the first case the indented 404 line fails the first test and the "Some index files" warning
  // the second, so two of the four lines remain. The third case has matching prefixes but another
  // host, so nothing is reported.
  const struct {
    const char* name;
    const char* output;
    std::string want;  // empty: the install goes on
  } cases[] = {
      {"not found",
       "Err:4 https://downloads.example.com/apt stable InRelease\n  404  Not Found [IP: 10.0.0.9 443]\n"
       "W: Failed to fetch https://downloads.example.com/apt/dists/stable/InRelease  404  Not Found\n"
       "W: Some index files failed to download. They have been ignored, or old ones used instead.\n",
       "apt-get update could not use the Norvane repository:\nErr:4 https://downloads.example.com/apt stable "
       "InRelease\nW: Failed to fetch https://downloads.example.com/apt/dists/stable/InRelease  404  Not Found"},
      {"bad signature",
       "W: GPG error: https://downloads.example.com/apt stable InRelease: The following signatures couldn't be "
       "verified because the public key is not available: NO_PUBKEY 0123456789ABCDEF\n",
       "apt-get update could not use the Norvane repository:\nW: GPG error: https://downloads.example.com/apt stable "
       "InRelease: The following signatures couldn't be verified because the public key is not available: "
       "NO_PUBKEY 0123456789ABCDEF"},
      {"another source failed",
       "Err:2 http://ppa.example.org/x jammy InRelease\n  404  Not Found\n"
       "W: Failed to fetch http://ppa.example.org/x/dists/jammy/InRelease  404  Not Found\n",
       ""},
  };
  for (const auto& c : cases) {
    FakeHost host = Connected();
    // Exit status 0 means that the failure can come only from reading the output.
    host.Answer("apt-get -q -y -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confold update", c.output, 0);
    Apt apt({.download_base_url = kBase});
    Status s = apt.InstallNodeAgent(host, "1.12.0", kKey);
    if (c.want.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().text();
      EXPECT_EQ(host.commands.size(), 2u) << c.name << ": the install follows";
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().text(), c.want) << c.name;
      EXPECT_EQ(host.commands.size(), 1u) << c.name << ": nothing is installed";
    }
  }
}

// The key passed in is not written to the host: both repository files have dnf fetch it from a
// URL. The pre-release file points at the same key under /yum/, not at one under /yum-test/.
TEST(Dnf, FreshMachineWithPreReleaseCluster) {
  FakeHost host = Connected();
  Dnf dnf({.download_base_url = kBase});
  ASSERT_TRUE(dnf.InstallNodeAgent(host, "", kKey));
  EXPECT_EQ(host.files["/etc/yum.repos.d/norvane.repo"],
            "[norvane]\nname=Norvane\nbaseurl=https://downloads.example.com/yum/\nenabled=1\ngpgcheck=1\n"
            "gpgkey=https://downloads.example.com/yum/pubkey.gpg\n");
  EXPECT_EQ(host.files["/etc/yum.repos.d/norvane-test.repo"],
            "[norvane-test]\nname=Norvane test\nbaseurl=https://downloads.example.com/yum-test/\nenabled=1\n"
            "gpgcheck=1\ngpgkey=https://downloads.example.com/yum/pubkey.gpg\n");
  EXPECT_EQ(host.modes["/etc/yum.repos.d/norvane.repo"], "0644");
  // install alone leaves an installed agent as it is; the upgrade brings the newest pre-release.
  EXPECT_EQ(host.CommandLines(),
            (std::vector<std::string>{"dnf -y install nrvk-node-agent 2>&1", "dnf -y upgrade nrvk-node-agent 2>&1"}));
}

TEST(Dnf, PinnedOlderVersionIsDowngradedAndPreReleaseRemoved) {
  FakeHost host = Connected();
  // Seeded with a mirror address, so the check below can tell that an existing repository file is
  // kept as it was.
  host.files["/etc/yum.repos.d/norvane.repo"] = "[norvane]\nbaseurl=https://mirror.local/yum/\n";
  host.files["/etc/yum.repos.d/norvane-test.repo"] = "[norvane-test]\n";
  // The failed install alone does not say whether a downgrade would help. The configurer asks rpm
  // next, and the fake host lets that command succeed, which means that the package is present.
  host.Answer("dnf -y install", "Package nrvk-node-agent-1.13.0 is already installed.\nError: nothing to do\n", 1);
  Dnf dnf({.download_base_url = kBase});
  ASSERT_TRUE(dnf.InstallNodeAgent(host, "1.12.0", kKey));
  EXPECT_EQ(host.files["/etc/yum.repos.d/norvane.repo"], "[norvane]\nbaseurl=https://mirror.local/yum/\n");
  EXPECT_FALSE(host.files.contains("/etc/yum.repos.d/norvane-test.repo"));
  // A pinned version gets no upgrade step, which would move the agent past the pin.
  EXPECT_EQ(host.CommandLines(), (std::vector<std::string>{
                                     "dnf -y install nrvk-node-agent-1.12.0 2>&1",
                                     "rpm -q nrvk-node-agent >/dev/null 2>&1",
                                     "dnf -y downgrade nrvk-node-agent-1.12.0 2>&1",
                                 }));
  EXPECT_FALSE(host.commands[1].sudo);  // rpm -q runs as the login user
  EXPECT_TRUE(host.commands[2].sudo);
}

// When rpm does not find the package either, there is nothing to downgrade.
TEST(Dnf, FailedInstallWithoutThePackageIsTheError) {
  FakeHost host = Connected();
  host.Answer("dnf -y install", "Error: Unable to find a match: nrvk-node-agent-1.99.0\n", 1);
  // Has its own answer because an unscripted command would succeed and lead on to the downgrade.
  host.Answer("rpm -q", "", 1);
  Dnf dnf({.download_base_url = kBase});
  Status s = dnf.InstallNodeAgent(host, "1.99.0", kKey);
  ASSERT_FALSE(s);
  // The text is that of the install, which explains the problem; the rpm query printed nothing and
  // its failure serves only to choose the path.
  EXPECT_EQ(s.error().text(), "command failed: exit status 1\nError: Unable to find a match: nrvk-node-agent-1.99.0");
  // The install and the rpm query, with no downgrade after them.
  EXPECT_EQ(host.commands.size(), 2u);
}

}  // namespace
}  // namespace nv::provision::configurer
