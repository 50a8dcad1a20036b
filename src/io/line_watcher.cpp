#include "io/line_watcher.hpp"

#include <chrono>

#include "io/line_reader.hpp"

namespace nv::io {

namespace {
// Longer than any address a browser shows; a longer line ends the watch.
constexpr size_t kMaxLine = 64 * 1024;
constexpr std::chrono::milliseconds kPollEvery{100};
}  // namespace

LineWatcher::LineWatcher(Reader& in, std::function<void(std::string_view line)> on_line)
    : thread_([this, &in, on_line = std::move(on_line)] {
        LineReader lines(in, kMaxLine);
        while (!stop_.load()) {
          if (!in.WaitReadable(kPollEvery)) continue;
          auto line = lines.Next();
          if (!line || !*line) return;
          on_line(**line);
        }
      }) {}

LineWatcher::~LineWatcher() { Stop(); }

void LineWatcher::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace nv::io
