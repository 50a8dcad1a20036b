// norvane-standin: the stand-in service, started by hand.
//   norvane-standin [--port N] [--tls [--ca-file PATH]] [--delay SECONDS]
// Prints the base URL on standard output once it accepts connections, logs one
// line per request on standard error, and runs until interrupted.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "standin/demo/store.hpp"
#include "standin/demo_api.hpp"
#include "standin/node_cluster.hpp"
#include "standin/server.hpp"

namespace {

int Usage(const char* message) {
  std::fprintf(stderr,
               "norvane-standin: %s\nusage: norvane-standin [--port N] [--tls [--ca-file PATH]] [--delay SECONDS]\n",
               message);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  nv::standin::ServerOptions options;
  std::string ca_file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--delay" && i + 1 < argc) {
      // A slow service: every answer held this long (for trying time limits by hand).
      char* end = nullptr;
      double seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || seconds < 0 || seconds > 3600)
        return Usage("--delay needs a number of seconds from 0 to 3600");
      options.delay = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    } else if ((arg == "--port" || arg == "--ca-file") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--ca-file") {
        ca_file = value;
        continue;
      }
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535)
        return Usage("--port needs a number from 0 to 65535");
      options.port = static_cast<int>(port);
    } else {
      return Usage(("unknown argument " + std::string(arg)).c_str());
    }
  }
  if (!ca_file.empty() && !options.tls) return Usage("--ca-file needs --tls");
  options.log = [](const nv::standin::Recorded& r, int status) {
    std::fprintf(stderr, "%s %s%s%s -> %d\n", r.method.c_str(), r.path.c_str(), r.query.empty() ? "" : "?",
                 r.query.c_str(), status);
  };

  // Block the stop signals before any thread starts, so every thread inherits the mask
  // and the main thread alone receives them in sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = nv::standin::Server::Start(options);
  if (!server) {
    std::fprintf(stderr, "norvane-standin: %s\n", server.error().text().c_str());
    return 1;
  }
  nv::standin::AddDemoApi(**server);
  // A cluster that `clusters add-self-managed-node` can join; nodes report in
  // with POST /_test/nodes/{name}?ready=True (see node_cluster.hpp).
  constexpr const char* kNodeClusterID = "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e";
  nv::standin::NodeCluster node_cluster(**server, kNodeClusterID);
  // One node is there from the start, so `kubectl get nodes` through the cluster's
  // kubeconfig lists something before any machine has joined.
  nv::doc::Value node = nv::standin::NodeCluster::NodeRecord("demo-node-1", "True");
  node.as_map()["metadata"].as_map()["creationTimestamp"] = nv::doc::Value(nv::standin::demo::Store::Now());
  node_cluster.RegisterNodeRecord("demo-node-1", std::move(node));
  std::fprintf(stderr, "norvane-standin: cluster %s accepts self-managed nodes\n", kNodeClusterID);
  if (!ca_file.empty()) {
    std::ofstream(ca_file) << (*server)->ca_pem();
    std::fprintf(stderr, "norvane-standin: certificate authority written to %s\n", ca_file.c_str());
  }
  const std::string base = (*server)->base_url();
  std::fprintf(stderr,
               "norvane-standin: demo organisation %s; point the program at it with\n"
               "  NORVANE_SERVER=%s/v1 NORVANE_AUTH_SERVER=%s NORVANE_OBSERVABILITY_SERVER=%s\n",
               std::string(nv::standin::kDemoOrganizationId).c_str(), base.c_str(), base.c_str(), base.c_str());
  std::printf("%s\n", base.c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
