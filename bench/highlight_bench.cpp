// Times the highlighter on a large pretty-printed JSON answer (about 50 MB),
// its YAML-like and Markdown cousins, and hostile Markdown full of unmatched
// delimiters (which must stay linear).
//   highlight_bench [answer.json]
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "output/highlight.hpp"

namespace {

class NullWriter : public nv::io::Writer {
 public:
  void Write(std::string_view chunk) override { bytes += chunk.size(); }
  size_t bytes = 0;
};

std::string PrettyJson(size_t target) {
  std::string s = "{\n  \"items\": [\n";
  for (int i = 0; s.size() < target; ++i) {
    s += "    {\n      \"id\": \"c-" + std::to_string(i) + "\",\n      \"name\": \"cluster \\\"" + std::to_string(i) +
         "\\\"\",\n      \"nodes\": " + std::to_string(i % 50) +
         ",\n      \"ratio\": 0.125,\n"
         "      \"ready\": true,\n      \"owner\": null,\n      \"tags\": [\n        \"a\",\n        \"b\"\n      ]\n  "
         "  },\n";
  }
  return s + "    {}\n  ]\n}\n";
}

// Best of three runs, in processor time: the machine may be shared, and
// waiting for a core is not the highlighter's cost.
template <class F>
double BestMs(F f) {
  double best = 1e18;
  for (int run = 0; run < 3; ++run) {
    std::clock_t a = std::clock();
    f();
    std::clock_t b = std::clock();
    best = std::min(best, 1000.0 * static_cast<double>(b - a) / CLOCKS_PER_SEC);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using nv::output::Language;
  std::string json;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    json = ss.str();
  } else {
    json = PrettyJson(50'000'000);
  }
  size_t out_size = 0;
  double to_string = BestMs([&] {
    std::string out;
    nv::output::Highlight(json, Language::Json, out);
    out_size = out.size();
  });
  double streamed = BestMs([&] {
    NullWriter w;
    nv::output::Highlight(json, Language::Json, w);
  });
  std::printf("json %.1f MB -> %.1f MB: to string %.0f ms, streamed %.0f ms\n", json.size() / 1e6, out_size / 1e6,
              to_string, streamed);

  std::string yaml;
  for (int i = 0; yaml.size() < 20'000'000; ++i)
    yaml += "- id: c-" + std::to_string(i) + "\n  name: \"cluster\"\n  nodes: 3\n  ready: true\n  notes: |\n    text\n";
  double yaml_ms = BestMs([&] {
    NullWriter w;
    nv::output::Highlight(yaml, Language::Yaml, w);
  });
  std::printf("yaml %.1f MB: %.0f ms\n", yaml.size() / 1e6, yaml_ms);

  std::string hostile;
  while (hostile.size() < 5'000'000) hostile += "*a _b **c __d ~~e [f](g ![h `i ``j ";
  double md_ms = BestMs([&] {
    NullWriter w;
    nv::output::Highlight(hostile, Language::Markdown, w);
  });
  std::printf("markdown, one %.1f MB line of unmatched delimiters: %.0f ms\n", hostile.size() / 1e6, md_ms);
  return 0;
}
