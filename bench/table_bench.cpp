// Times the table form of a large list answer.
//   table_bench [answer.json]
// Without a file, 100,000 cluster-like records are generated (ids, names,
// statuses, a long description, nested members, a hidden member).
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "doc/json.hpp"
#include "output/table.hpp"

namespace {

std::string Generated(int records) {
  std::string s = "{\"items\": [";
  for (int i = 0; i < records; ++i) {
    if (i) s += ",";
    s += "{\"id\": \"c-" + std::to_string(i) + "\", \"name\": \"cluster-" + std::to_string(i % 977) +
         "\", \"status\": \"" + (i % 3 ? "ready" : "provisioning") +
         "\", \"region\": \"fr-par\", \"nodes\": " + std::to_string(i % 40) + ", \"cpu\": " + std::to_string(i * 0.25) +
         ", \"description\": \"a fairly long description of this cluster that will be cut at forty-eight chars\""
         ", \"labels\": {\"team\": \"x\"}, \"tags\": [\"a\", \"b\"], \"kubeconfig\": \"apiVersion: v1\","
         " \"created_at\": \"2024-05-01T10:00:00Z\"}";
  }
  return s + "]}";
}

// Processor time: the machine may be shared, and waiting for a core is not our cost.
double Ms(std::clock_t a, std::clock_t b) { return 1000.0 * static_cast<double>(b - a) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  } else {
    text = Generated(100000);
  }
  auto t0 = std::clock();
  auto value = nv::doc::ParseJson(text);
  auto t1 = std::clock();
  if (!value) {
    std::fprintf(stderr, "parse: %s\n", value.error().text().c_str());
    return 1;
  }
  double best = 1e9;
  size_t size = 0;
  for (int run = 0; run < 5; ++run) {
    auto a = std::clock();
    std::string table = nv::output::TableText(*value);
    auto b = std::clock();
    best = std::min(best, Ms(a, b));
    size = table.size();
  }
  std::printf("input %.1f MB, parse %.1f ms, table %.1f ms (best of 5), output %.1f MB\n", text.size() / 1e6,
              Ms(t0, t1), best, size / 1e6);
  return 0;
}
