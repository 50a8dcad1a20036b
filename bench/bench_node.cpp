// A machine to provision by hand, for bench/provision_compare.sh: a test
// machine (SshNode), the stand-in service with one cluster, and the download
// server of the node agent's repository (tests/node/build_repo.sh), all on
// loopback. Prints the facts a shell needs as variable assignments on
// standard output, then keeps everything up until SIGINT or SIGTERM.
//
//   eval "$(bench_node build/node-repo | head -n 10)"   # or read them from a file
//
// Needs root, like the tests' machines, and a complete golden root
// ($NV_GOLDEN_ROOT, else the build tree's).
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "standin/node_cluster.hpp"
#include "standin/server.hpp"
#include "support/ssh_node_test_support.hpp"

namespace fs = std::filesystem;
using namespace nv;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_node NODE_REPO_DIR\n";
    return 2;
  }
  const fs::path repo = fs::absolute(argv[1]);
  if (!fs::exists(repo / ".complete")) {
    std::cerr << "bench_node: " << repo << " is not a built repository (tests/node/build_repo.sh)\n";
    return 1;
  }
  // Block the ending signals before any thread starts, so only sigwait sees them
  // and the machine is always stopped and unmounted on the way out.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string cluster_id = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";
  nv::testing::SshNode node;
  if (auto started = node.Start(); !started) {
    std::cerr << "bench_node: " << started.message() << "\n";
    return 1;
  }
  // The cluster's API is https, as a real one is; the program trusts the
  // stand-in's authority through SSL_CERT_FILE (the printed CA_FILE), and the
  // agent on the machine reports on a plain door of its own.
  standin::Server api{standin::ServerOptions{.tls = true}};
  standin::NodeCluster cluster(api, cluster_id);
  standin::Server registrations;
  cluster.ServeRegistrationOn(registrations);
  const fs::path ca_file = node.scratch() / "authorities.pem";
  std::ofstream(ca_file) << api.ca_pem();
  api.OnPrefix("POST", "/realms/", [](const standin::Recorded&) {
    return standin::Answer{200, "application/json",
                           R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})", {}};
  });
  standin::Server downloads;
  downloads.OnPrefix("GET", "/", [repo](const standin::Recorded& r) {
    fs::path file = repo / r.path.substr(1);
    if (r.path.find("..") != std::string::npos || !fs::is_regular_file(file))
      return standin::Answer{404, "text/plain", "not found\n", {}};
    std::ifstream in(file, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    return standin::Answer{200, "application/octet-stream", body.str(), {}};
  });
  fs::create_directories(node.root() / "etc/nrvk-test");
  std::ofstream(node.root() / "etc/nrvk-test/standin") << "127.0.0.1 " << registrations.port() << "\n";

  std::cout << "NODE_HOST=" << node.host() << "\n"
            << "NODE_PORT=" << node.port() << "\n"
            << "NODE_KEY=" << nv::testing::ShellQuoteForTest(node.client_key().string()) << "\n"
            << "NODE_KNOWN_HOSTS=" << nv::testing::ShellQuoteForTest(node.known_hosts().string()) << "\n"
            << "NODE_ROOT=" << nv::testing::ShellQuoteForTest(node.root().string()) << "\n"
            << "CLUSTER_ID=" << cluster_id << "\n"
            << "API_URL=" << api.base_url() << "\n"
            << "DOWNLOADS_URL=" << downloads.base_url() << "\n"
            << "CA_FILE=" << nv::testing::ShellQuoteForTest(ca_file.string()) << "\n"
            << "READY=1" << std::endl;

  int sig = 0;
  sigwait(&ending, &sig);
  node.Stop();
  return 0;
}
