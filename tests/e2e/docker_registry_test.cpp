// Docker's credential-helper protocol against real peers: the built executable
// set up by `auth configure-docker`, skopeo as the Docker client and Debian's
// docker-registry with password authentication, all inside a network namespace
// of the test's own where the organisation's registry host name means 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kBinary = nv::testing::kBinary;
constexpr std::string_view kOrg = "0a1b2c3d-0000-4000-8000-000000000001";
// The North America registry host: the first of the built-in regions, and the
// host the pull and push examples of configure-docker name.
const std::string kHost = std::string(kOrg) + ".na.nvrg.norvane.cloud";

using Outcome = nv::testing::ShellOutcome;

Outcome Sh(const std::string& command, const fs::path& scratch) { return nv::testing::RunShellLine(command, scratch); }

std::string MissingTools(const fs::path& scratch) {
  std::string missing;
  for (const char* tool : {"ip", "skopeo", "docker-registry", "htpasswd", "tar", "gzip", "sha256sum", "timeout"}) {
    if (Sh(std::string("command -v ") + tool + " >/dev/null", scratch).code != 0) missing += std::string(" ") + tool;
  }
  return missing;
}

// A network namespace with loopback up and its own hosts file; removed with its
// hosts file on every way out of the test.
class NetNamespace {
 public:
  NetNamespace(const fs::path& scratch, const std::string& hosts)
      : name_("nvdock-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr) % 100000)) {
    Outcome add = Sh("ip netns add " + name_, scratch);
    if (add.code != 0) {
      error_ = "ip netns add failed (are network namespaces permitted here?): " + add.err;
      return;
    }
    created_ = true;
    std::error_code ec;
    fs::create_directories(etc_dir(), ec);
    FILE* f = std::fopen((etc_dir() / "hosts").c_str(), "w");
    if (ec || f == nullptr) {
      error_ = "cannot write " + (etc_dir() / "hosts").string();
      if (f != nullptr) std::fclose(f);
      return;
    }
    std::fputs(hosts.c_str(), f);
    std::fclose(f);
    Outcome lo = Sh("ip netns exec " + name_ + " ip link set lo up", scratch);
    if (lo.code != 0) error_ = "bringing loopback up failed: " + lo.err;
  }
  ~NetNamespace() {
    if (created_) {
      int rc = std::system(("ip netns del " + name_ + " 2>/dev/null").c_str());
      (void)rc;  // nothing more to do about a namespace that will not go
    }
    std::error_code ec;
    fs::remove_all(etc_dir(), ec);
  }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  /// "ip netns exec NAME" for a command line.
  std::string Exec() const { return "ip netns exec " + name_ + " "; }

 private:
  fs::path etc_dir() const { return fs::path("/etc/netns") / name_; }
  std::string name_;
  bool created_ = false;
  std::string error_;
};

// A child process with its output in a log file; stopped (TERM, then KILL) and reaped on destruction.
class Child {
 public:
  Child(std::vector<std::string> argv, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The stand-in's token endpoint, listening on 127.0.0.1 inside the namespace: the
// socket is made by a thread that joined the namespace, and stays there.
std::unique_ptr<nv::standin::Server> StandInInside(const std::string& netns, std::string& error) {
  std::unique_ptr<nv::standin::Server> server;
  std::thread([&] {
    int fd = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      error = "cannot enter network namespace " + netns;
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    try {
      server = std::make_unique<nv::standin::Server>();
      nv::standin::AddDemoApi(*server);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }).join();
  return server;
}

// A one-layer OCI image layout tagged "1"; prints the manifest and layer digests.
constexpr std::string_view kMakeImage = R"sh(set -euo pipefail
dir=$1; work=$2; mkdir -p "$dir/blobs/sha256" "$work/root"
echo "hello from the registry test" > "$work/root/hello.txt"
tar -C "$work/root" --owner=0 --group=0 --mtime=@0 -cf "$work/layer.tar" hello.txt
diff_id=$(sha256sum "$work/layer.tar" | cut -d' ' -f1)
gzip -n -c "$work/layer.tar" > "$work/layer.tar.gz"
blob() { local d; d=$(sha256sum "$1" | cut -d' ' -f1); cp "$1" "$dir/blobs/sha256/$d"; echo "$d $(stat -c %s "$1")"; }
read -r layer layer_size < <(blob "$work/layer.tar.gz")
printf '{"architecture":"amd64","os":"linux","config":{},"rootfs":{"type":"layers","diff_ids":["sha256:%s"]}}' "$diff_id" > "$work/config.json"
read -r config config_size < <(blob "$work/config.json")
printf '{"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","config":{"mediaType":"application/vnd.oci.image.config.v1+json","digest":"sha256:%s","size":%s},"layers":[{"mediaType":"application/vnd.oci.image.layer.v1.tar+gzip","digest":"sha256:%s","size":%s}]}' "$config" "$config_size" "$layer" "$layer_size" > "$work/manifest.json"
read -r manifest manifest_size < <(blob "$work/manifest.json")
printf '{"schemaVersion":2,"manifests":[{"mediaType":"application/vnd.oci.image.manifest.v1+json","digest":"sha256:%s","size":%s,"annotations":{"org.opencontainers.image.ref.name":"1"}}]}' "$manifest" "$manifest_size" > "$dir/index.json"
echo '{"imageLayoutVersion":"1.0.0"}' > "$dir/oci-layout"
echo "$manifest $layer")sh";

// The built program copied into a bin directory of the test, so that the helper
// link configure-docker makes beside it never lands in the build tree.
fs::path InstallProgram(const fs::path& bin) {
  fs::create_directories(bin);
  fs::copy_file(kBinary, bin / "norvane", fs::copy_options::overwrite_existing);
  return bin / "norvane";
}

std::string Credentials(const std::string& profile, const std::string& auth_server) {
  return "{\"profiles\":{\"" + profile + "\":{\"type\":\"token\",\"organization_id\":\"" + std::string(kOrg) +
         "\",\"token_id\":\"ci\",\"token_secret\":\"s3cret\",\"auth_server\":\"" + auth_server + "\"}}}";
}

TEST(DockerRegistry, PushAndPullThroughTheCredentialHelper) {
  nv::testing::TempDir t;
  const fs::path& root = t.path();
  std::string missing = MissingTools(root);
  ASSERT_EQ(missing, "") << "tools the test needs are not installed:" << missing;

  NetNamespace ns(root, "127.0.0.1 localhost\n127.0.0.1 " + kHost + "\n");
  ASSERT_EQ(ns.error(), "");

  // The registry: port 80, so the image reference carries no port and matches the
  // credHelpers entry exactly; only "oauth" with the stand-in's token gets in.
  Outcome pw = Sh("htpasswd -Bbn oauth demo-token > " + (root / "htpasswd").string(), root);
  ASSERT_EQ(pw.code, 0) << pw.err;
  t.Write("registry.yml", "version: 0.1\nlog:\n  level: info\nstorage:\n  filesystem:\n    rootdirectory: " +
                              (root / "storage").string() + "\nhttp:\n  addr: 127.0.0.1:80\nauth:\n  htpasswd:\n"
                              "    realm: norvane-test\n    path: " + (root / "htpasswd").string() + "\n");
  Child registry({"ip", "netns", "exec", ns.name(), "docker-registry", "serve", (root / "registry.yml").string()},
                 root / "registry.log");
  ASSERT_TRUE(registry.started());
  Outcome ready = Sh(ns.Exec() + "bash -c 'for i in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && "
                                 "exit 0; sleep 0.1; done; exit 1'", root);
  ASSERT_EQ(ready.code, 0) << "the registry did not start:\n" << t.Read("registry.log");

  std::string standin_error;
  auto standin = StandInInside(ns.name(), standin_error);
  ASSERT_NE(standin, nullptr) << standin_error;

  // A profile that is not the default one: only the organisation in the registry
  // host can lead the helper to it.
  fs::path program = InstallProgram(root / "bin");
  t.Write("home/.config/norvane/credentials.json", Credentials("team", standin->base_url()));
  const std::string env = "env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u REGISTRY_AUTH_FILE -u DOCKER_CONFIG HOME=" +
                          (root / "home").string() + " XDG_RUNTIME_DIR=" + (root / "run").string() +
                          " PATH=" + (root / "bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin ";
  fs::create_directories(root / "run");

  Outcome configure = Sh(env + program.string() + " auth configure-docker --profile team", root);
  ASSERT_EQ(configure.code, 0) << configure.err;
  EXPECT_NE(configure.out.find("  docker push " + kHost + "/<image>:<tag>\n"), std::string::npos) << configure.out;
  EXPECT_EQ(fs::read_symlink(root / "bin" / "docker-credential-norvane"), fs::canonical(program));
  EXPECT_NE(t.Read("home/.docker/config.json").find("\t\t\"" + kHost + "\": \"norvane\""), std::string::npos);

  t.Write("make-image.sh", kMakeImage);
  Outcome image = Sh("bash " + (root / "make-image.sh").string() + " " + (root / "image").string() + " " +
                         (root / "image-work").string(), root);
  ASSERT_EQ(image.code, 0) << image.err;
  std::string manifest = image.out.substr(0, 64), layer = image.out.substr(65, 64);

  const std::string skopeo = env + ns.Exec() + "timeout 120 skopeo --insecure-policy ";
  const std::string ref = "docker://" + kHost + "/demo/app:1";

  // Without credentials the registry refuses: whatever gets in below got in through the helper.
  Outcome anonymous = Sh(skopeo + "copy --dest-tls-verify=false --dest-no-creds oci:" + (root / "image").string() +
                             ":1 " + ref, root);
  EXPECT_NE(anonymous.code, 0);
  EXPECT_NE(anonymous.err.find("authentication required"), std::string::npos) << anonymous.err;

  Outcome push = Sh(skopeo + "copy --dest-tls-verify=false oci:" + (root / "image").string() + ":1 " + ref, root);
  ASSERT_EQ(push.code, 0) << push.err;
  EXPECT_NE(push.err.find("Using profile 'team' for " + kHost), std::string::npos) << push.err;

  Outcome inspect = Sh(skopeo + "inspect --tls-verify=false " + ref, root);
  ASSERT_EQ(inspect.code, 0) << inspect.err;
  EXPECT_NE(inspect.out.find("\"Digest\": \"sha256:" + manifest + "\""), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("\"sha256:" + layer + "\""), std::string::npos) << inspect.out;

  Outcome pull = Sh(skopeo + "copy --src-tls-verify=false " + ref + " oci:" + (root / "pulled").string() + ":1", root);
  ASSERT_EQ(pull.code, 0) << pull.err;
  std::string sent = t.Read("image/blobs/sha256/" + layer);
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(t.Read("pulled/blobs/sha256/" + layer), sent);

  // The password the registry accepted was the token the helper obtained from the
  // stand-in for the organisation's profile.
  EXPECT_NE(t.Read("registry.log").find("auth.user.name=oauth"), std::string::npos);
  size_t token_requests = 0;
  for (const auto& r : standin->requests())
    token_requests += r.path == "/realms/" + std::string(kOrg) + "/protocol/openid-connect/token" ? 1 : 0;
  EXPECT_GE(token_requests, 1u);
}

TEST(DockerRegistry, HelperNameAndProtocolVerbs) {
  nv::testing::TempDir t;
  const fs::path& root = t.path();
  nv::standin::Server server;
  nv::standin::AddDemoApi(server);
  fs::path program = InstallProgram(root / "bin");
  fs::create_symlink(program, root / "bin" / "docker-credential-norvane");
  t.Write("home/.config/norvane/credentials.json", Credentials("team", server.base_url()));
  const std::string env =
      "env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME=" + (root / "home").string() + " ";
  const std::string input = "printf '%s\\n' " + kHost + " | ";

  // Started under the helper's name, `get` is the hidden command's `get`.
  Outcome by_name = Sh(input + env + (root / "bin" / "docker-credential-norvane").string() + " get", root);
  Outcome by_command = Sh(input + env + program.string() + " docker-credential-helper get", root);
  for (const Outcome* o : {&by_name, &by_command}) {
    EXPECT_EQ(o->code, 0) << o->err;
    EXPECT_EQ(o->out, "{\"Username\":\"oauth\",\"Secret\":\"demo-token\"}\n");
    EXPECT_EQ(o->err, "Using profile 'team' for " + kHost + "\n");
  }

  // store and erase never read their input: a writer that keeps it open is not waited for.
  for (const char* verb : {"store", "erase"}) {
    Outcome o = Sh("bash -c 'exec 3< <(sleep 30); " + env + "timeout 10 " +
                       (root / "bin" / "docker-credential-norvane").string() + " " + verb +
                       " <&3; rc=$?; kill $! 2>/dev/null; exit $rc'", root);
    EXPECT_EQ(o.code, 0) << verb << " (124: it waited for standard input) " << o.err;
    EXPECT_EQ(o.out, "") << verb;
  }

  // Docker's `list` reads a JSON object of registry → user name: the registries sent to this helper.
  Outcome none = Sh(env + (root / "bin" / "docker-credential-norvane").string() + " list", root);
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "{}\n");
  t.Write("home/.docker/config.json", R"({"credHelpers":{")" + kHost + R"(":"norvane","gcr.io":"gcloud"}})");
  Outcome list = Sh(env + (root / "bin" / "docker-credential-norvane").string() + " list", root);
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "{\"" + kHost + "\":\"oauth\"}\n");
}

}  // namespace
