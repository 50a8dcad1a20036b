// Usage: jmespath_bench FILE EXPRESSION [REPEAT]
// Reads a JSON document, evaluates a JMESPath expression on it and prints the
// result as compact JSON on stdout. Timings of the phases go to stderr, so
// hyperfine measures the whole run while a person can see where time goes.
// With REPEAT > 1 the evaluation runs that many times (timing it alone).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doc/json.hpp"
#include "output/jmespath/jmespath.hpp"
#include "output/jmespath/needs.hpp"

namespace {

double MillisSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The file mapped into memory: no copy of 30 MB before parsing starts.
std::string_view MapFile(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return {};
  struct stat st {};
  void* p = fstat(fd, &st) == 0 && st.st_size > 0
                ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                : MAP_FAILED;
  close(fd);
  if (p == MAP_FAILED) return {};
  return {static_cast<const char*>(p), static_cast<size_t>(st.st_size)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: jmespath_bench FILE EXPRESSION [REPEAT]\n";
    return 2;
  }
  int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
  auto t0 = std::chrono::steady_clock::now();
  std::string_view text = MapFile(argv[1]);
  if (text.empty()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  double read_ms = MillisSince(t0);

  // As the program does with an API answer: the query is compiled first and
  // only the part of the document it looks at is built.
  auto expression = nv::jmespath::Compile(argv[2]);
  if (!expression) {
    std::cerr << expression.error().text() << "\n";
    return 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  auto keep = nv::jmespath::NeededShape(*expression);
  nv::doc::JsonReadOptions read_options;
  read_options.shape = keep.get();
  auto doc = nv::doc::ParseJson(text, read_options);
  if (!doc) {
    std::cerr << doc.error().text() << "\n";
    return 1;
  }
  double parse_ms = MillisSince(t1);

  auto t2 = std::chrono::steady_clock::now();
  nv::Result<nv::doc::Value> result;
  for (int i = 0; i < std::max(repeat, 1); ++i) result = nv::jmespath::Search(*expression, *doc);
  double eval_ms = MillisSince(t2) / std::max(repeat, 1);
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }

  auto t3 = std::chrono::steady_clock::now();
  std::string out;
  nv::doc::JsonWriteOptions options;
  options.sort_keys = false;
  if (auto s = nv::doc::WriteJson(*result, out, options); !s) {
    std::cerr << s.error().text() << "\n";
    return 1;
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  double write_ms = MillisSince(t3);
  std::fprintf(stderr, "map %.1f ms, parse %.1f ms, search %.2f ms, write %.1f ms\n", read_ms,
               parse_ms, eval_ms, write_ms);
  // A one-shot process: the system takes all memory back at exit at once,
  // while freeing 100,000 maps one by one would cost a quarter of the run.
  std::fflush(stdout);
  std::_Exit(0);
}
