// Pretty-prints a JSON document the way `norvane ... -o json` prints an API
// answer: parsed by the JSON reader, then written by the program's output
// formatter (two-space indent, sorted keys, HTML escaping off, trailing line
// break, no colour), to measure both on large answers against `jq .`.
//
//   json_bench FILE|- [--times] [--free] > /dev/null
//
// With --times, the parse, write (and free) durations and the peak resident
// memory after each go to stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/store.hpp"
#include "doc/json.hpp"
#include "io/writer.hpp"
#include "output/formatter.hpp"

namespace {

bool ReadAll(int fd, std::string& out) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// The process's peak resident memory so far, in MiB (VmHWM), 0 when unknown.
double PeakMiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(f);
  return kib / 1024;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: json_bench FILE|- [--times] [--free]\n");
    return 2;
  }
  bool times = false, free_tree = false;
  for (int i = 2; i < argc; ++i) {
    times = times || std::string_view(argv[i]) == "--times";
    free_tree = free_tree || std::string_view(argv[i]) == "--free";
  }
  int fd = std::string_view(argv[1]) == "-" ? 0 : open(argv[1], O_RDONLY);
  std::string text;
  if (fd < 0 || !ReadAll(fd, text)) {
    std::fprintf(stderr, "json_bench: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto value = nv::doc::ParseJson(text);
  double parse_s = Seconds(start);
  double parse_peak = PeakMiB();
  if (!value) {
    std::fprintf(stderr, "json_bench: %s\n", value.error().text().c_str());
    return 1;
  }
  // An API answer's body stays alive while it is printed; so does the text here.

  start = std::chrono::steady_clock::now();
  nv::io::FdWriter out(1);
  nv::output::DefaultFormatter formatter(
      /*color=*/false, [] { return nv::output::FormatSettings{.output_format = "json"}; }, out);
  if (auto s = formatter.Format(&*value); !s) {
    std::fprintf(stderr, "json_bench: %s\n", s.error().text().c_str());
    return 1;
  }
  out.Flush();
  double write_s = Seconds(start);

  // A command-line program that is about to exit need not free a big tree
  // (the kernel takes the pages back at once); --free measures what it costs.
  double free_s = 0;
  if (free_tree) {
    start = std::chrono::steady_clock::now();
    value = nv::doc::Value();
    free_s = Seconds(start);
  } else {
    new nv::doc::Value(std::move(*value));  // NOLINT: left to the kernel on purpose
  }
  if (times)
    std::fprintf(stderr, "parse %.3f s (peak %.1f MiB), write %.3f s (peak %.1f MiB), free %.3f s\n", parse_s,
                 parse_peak, write_s, PeakMiB(), free_s);
  return 0;
}
