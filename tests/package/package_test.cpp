// The Debian package as a user meets it: what the .deb holds and declares,
// then `apt-get install ./norvane_….deb` into a clean Debian root (an overlay
// of the golden root, without network), the program, the credential helper,
// a man page and completion in bash and fish there, and a purge that leaves
// none of the package's files behind.
//
// The fixture package_deb has made the package (scripts/package.sh, lintian
// included) into the build's package folder. Needs root for the mounts and namespaces.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.hpp"
#include "support/ssh_node_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace nv::testing {
namespace {

namespace fs = std::filesystem;

fs::path PackageFile() {
  for (const auto& entry : fs::directory_iterator(nv::testing::kPackageDir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("norvane_" NV_PACKAGE_VERSION "_") && name.ends_with(".deb")) return entry.path();
  }
  return {};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The paths the package installs, "/usr/bin/norvane" and so on, from its listing.
std::vector<std::string> PackagePaths(const fs::path& deb, const fs::path& scratch) {
  ShellOutcome o = RunShellLine("dpkg-deb --fsys-tarfile " + ShellQuoteForTest(deb.string()) + " | tar -t", scratch);
  std::vector<std::string> paths;
  for (std::string line : Lines(o.out)) {
    if (line.starts_with(".")) line.erase(0, 1);
    while (line.size() > 1 && line.ends_with("/")) line.pop_back();
    if (!line.empty() && line != "/") paths.push_back(line);
  }
  return paths;
}

// A clean Debian machine: a copy-on-write overlay of the golden root on a tmpfs
// of its own. Each command runs in fresh mount, PID and network namespaces
// (no network but loopback, which is down), with /proc mounted for it.
class CleanRoot {
 public:
  ~CleanRoot() {
    if (overlay_mounted_) umount2(root_.c_str(), MNT_DETACH);
    if (rw_mounted_) umount2((scratch_.path() / "rw").c_str(), MNT_DETACH);
  }

  ::testing::AssertionResult Start() {
    if (geteuid() != 0) return ::testing::AssertionFailure() << "the package test needs root (mounts, chroot)";
    if (auto r = EnsureGoldenRoot(); !r) return r;
    fs::path rw = scratch_.path() / "rw";
    root_ = scratch_.path() / "root";
    fs::create_directories(rw);
    fs::create_directories(root_);
    if (mount("tmpfs", rw.c_str(), "tmpfs", 0, "mode=0700") != 0)
      return ::testing::AssertionFailure() << "mounting a tmpfs: " << std::strerror(errno);
    rw_mounted_ = true;
    fs::create_directories(rw / "upper");
    fs::create_directories(rw / "work");
    std::string options = "lowerdir=" + GoldenRoot().string() + ",upperdir=" + (rw / "upper").string() +
                          ",workdir=" + (rw / "work").string();
    if (mount("overlay", root_.c_str(), "overlay", 0, options.c_str()) != 0)
      return ::testing::AssertionFailure() << "mounting the overlay: " << std::strerror(errno);
    overlay_mounted_ = true;
    return ::testing::AssertionSuccess();
  }

  const fs::path& root() const { return root_; }

  // `command` under bash as root inside the machine, with a login-like environment.
  ShellOutcome Run(const std::string& command) const {
    std::string inside =
        "mount -t proc proc \"$1/proc\" && exec chroot \"$1\" /usr/bin/env -i HOME=/root LANG=C.UTF-8 "
        "TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c \"$2\"";
    return RunShellLine("unshare --mount --pid --net --fork --propagation private -- /bin/sh -c " +
                            ShellQuoteForTest(inside) + " sh " + ShellQuoteForTest(root_.string()) + " " +
                            ShellQuoteForTest(command),
                        scratch_.path());
  }

 private:
  TempDir scratch_;
  fs::path root_;
  bool rw_mounted_ = false;
  bool overlay_mounted_ = false;
};

TEST(Package, HoldsTheProgramItsLinksPagesAndCompletions) {
  fs::path deb = PackageFile();
  ASSERT_FALSE(deb.empty()) << "no norvane_" NV_PACKAGE_VERSION "_*.deb in " << nv::testing::kPackageDir;
  TempDir scratch;
  std::vector<std::string> paths = PackagePaths(deb, scratch.path());
  std::set<std::string> held(paths.begin(), paths.end());
  for (const char* want :
       {"/usr/bin/norvane", "/usr/bin/docker-credential-norvane", "/usr/share/bash-completion/completions/norvane",
        "/usr/share/zsh/vendor-completions/_norvane", "/usr/share/fish/vendor_completions.d/norvane.fish",
        "/usr/share/doc/norvane/copyright", "/usr/share/doc/norvane/changelog.gz", "/usr/share/man/man1/norvane.1.gz",
        "/usr/share/man/man1/norvane-clusters.1.gz", "/usr/share/man/man1/norvane-clusters-list.1.gz",
        "/usr/share/man/man1/norvane-completion-bash.1.gz"})
    EXPECT_TRUE(held.contains(want)) << want;
  // Hidden commands and the help command have no page.
  for (const std::string& path : paths) {
    EXPECT_EQ(path.find("docker-credential-helper"), std::string::npos) << path;
    EXPECT_EQ(path.find("__complete"), std::string::npos) << path;
    EXPECT_NE(path, "/usr/share/man/man1/norvane-help.1.gz");
  }

  ShellOutcome link = RunShellLine("dpkg-deb -c " + ShellQuoteForTest(deb.string()), scratch.path());
  EXPECT_NE(link.out.find("./usr/bin/docker-credential-norvane -> norvane\n"), std::string::npos) << link.out;

  ShellOutcome fields =
      RunShellLine("dpkg-deb -f " + ShellQuoteForTest(deb.string()) + " Version Depends Recommends", scratch.path());
  EXPECT_NE(fields.out.find("Version: " NV_PACKAGE_VERSION "\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Depends: libc6 (>= "), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libcurl3-gnutls | libcurl4"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Recommends: ca-certificates, libssh-4 (>= 0.8.0), libarchive13"), std::string::npos) << fields.out;
}

TEST(Package, InstallsIntoCleanDebianWorksAndPurgesWithoutTrace) {
  fs::path deb = PackageFile();
  ASSERT_FALSE(deb.empty()) << "no norvane_" NV_PACKAGE_VERSION "_*.deb in " << nv::testing::kPackageDir;
  CleanRoot machine;
  ASSERT_TRUE(machine.Start());
  TempDir scratch;
  std::vector<std::string> paths = PackagePaths(deb, scratch.path());
  ASSERT_FALSE(paths.empty());
  // What is there before: the folders the package shares with the system stay.
  std::set<std::string> there_before;
  for (const std::string& path : paths)
    if (fs::exists(fs::symlink_status(machine.root() / path.substr(1)))) there_before.insert(path);
  ASSERT_FALSE(there_before.contains("/usr/bin/norvane"));

  fs::copy_file(deb, machine.root() / "tmp" / deb.filename());
  ShellOutcome install = machine.Run("cd /tmp && apt-get install -y -q ./" + deb.filename().string());
  ASSERT_EQ(install.code, 0) << install.out << install.err;

  struct Use {
    std::string what, command, want;
  };
  const std::vector<Use> uses = {
      {"the program", "norvane --version", "norvane version " NV_PACKAGE_VERSION "\n"},
      {"the credential helper from PATH", "docker-credential-norvane list", "{}"},
      // bash-completion loads the file named after the command, as on the first Tab
      // (its loader answers 124, "try again", by design).
      {"bash completion",
       "source /usr/share/bash-completion/bash_completion && { _completion_loader norvane; } ; "
       "registered=$(complete -p norvane) && fn=${registered##*-F } && fn=${fn%% *} && "
       "COMP_WORDS=(norvane clu) COMP_CWORD=1 COMP_LINE='norvane clu' COMP_POINT=11 && "
       "$fn norvane clu norvane && printf '%s\\n' \"${COMPREPLY[@]}\"",
       "clusters\n"},
      {"fish completion", "fish -c 'complete -C \"norvane clu\"'", "clusters\t"},
  };
  for (const Use& use : uses) {
    ShellOutcome o = machine.Run(use.command);
    EXPECT_EQ(o.code, 0) << use.what << ": " << o.err;
    EXPECT_TRUE(o.out.starts_with(use.want)) << use.what << " printed:\n" << o.out << o.err;
  }

  // --warnings: roff that groff had to guess at is a fault of the page.
  struct Page {
    std::string name;
    std::vector<std::string> wants, unwanted;
  };
  const std::vector<Page> pages = {
      {"norvane-clusters-list",
       {"NORVANE-CLUSTERS-LIST(1)", "norvane-clusters-list - ", "norvane clusters list [flags]",
        "-o, --output-format=string", "OPTIONS INHERITED FROM PARENT COMMANDS", "norvane-clusters(1)"},
       {}},
      // The introduction of `norvane --help` without its title and the heading of the
      // command list, which SEE ALSO is here.
      {"norvane",
       {"NORVANE(1)", "Getting started", "norvane-clusters(1)", "-v, --version", "EXIT STATUS", "64: an error of kind usage",
        "ENVIRONMENT", "NORVANE_OUTPUT_FORMAT", "FILES", "credentials.json"},
       {"CLI reference", "# "}},
      // The helper's own page: how Docker calls it, not the program's.
      {"docker-credential-norvane",
       {"DOCKER-CREDENTIAL-NORVANE(1)", "docker-credential-norvane erase|get|list|store|version", "COMMANDS",
        "norvane-auth-configure-docker(1)"},
       {"Getting started"}},
  };
  for (const Page& page : pages) {
    ShellOutcome man = machine.Run("MANWIDTH=100 man --warnings " + page.name);
    EXPECT_EQ(man.code, 0) << page.name << ": " << man.err;
    EXPECT_EQ(man.err, "") << page.name;
    for (const std::string& want : page.wants)
      EXPECT_NE(man.out.find(want), std::string::npos) << want << " not in " << page.name << ":\n" << man.out;
    for (const std::string& unwanted : page.unwanted)
      EXPECT_EQ(man.out.find(unwanted), std::string::npos) << unwanted << " in " << page.name << ":\n" << man.out;
  }

  ShellOutcome purge = machine.Run("apt-get remove --purge -y -q norvane");
  ASSERT_EQ(purge.code, 0) << purge.out << purge.err;
  for (const std::string& path : paths) {
    if (there_before.contains(path)) continue;
    EXPECT_FALSE(fs::exists(fs::symlink_status(machine.root() / path.substr(1)))) << path << " left behind";
  }
  EXPECT_NE(machine.Run("dpkg -s norvane").code, 0) << "dpkg still knows the package";
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

// Asked for help, the script says how to call it (and stops there); a flag it
// does not know is a usage error.
TEST(PackageScript, HelpPrintsUsageAndBuildsNothing) {
  TempDir scratch;
  const std::string script = ShellQuoteForTest(std::string(nv::testing::kSourceDir) + "/scripts/package.sh");
  for (const char* flag : {"--help", "-h"}) {
    ShellOutcome o = RunShellLine("bash " + script + " " + flag, scratch.path());
    EXPECT_EQ(o.code, 0) << flag << o.err;
    EXPECT_TRUE(o.out.starts_with("usage: scripts/package.sh [BUILD_DIR [OUT_DIR]]\n")) << o.out;
    EXPECT_EQ(o.err, "");
  }
  ShellOutcome bogus = RunShellLine("bash " + script + " --bogus", scratch.path());
  EXPECT_EQ(bogus.code, 64);
  EXPECT_EQ(bogus.out, "");
  EXPECT_NE(bogus.err.find("usage:"), std::string::npos) << bogus.err;
}

}  // namespace
}  // namespace nv::testing
