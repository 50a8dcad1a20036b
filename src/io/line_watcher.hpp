// Lines typed or pasted at a terminal while the program waits for something
// else (a login's callback), read on a thread of their own. The thread looks
// for input in short waits, so it can be stopped between them and no read of
// standard input is left running once the watcher is gone: later readers of
// the input (a command reading a document from stdin) lose nothing to it.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include "io/reader.hpp"

namespace nv::io {

class LineWatcher {
 public:
  /// Starts reading `in`; each whole line (without its line feed) goes to
  /// `on_line`, on the watcher's thread, until the end of input or Stop.
  /// Meant for a terminal, which hands over input a line at a time.
  LineWatcher(Reader& in, std::function<void(std::string_view line)> on_line);
  ~LineWatcher();
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;

  /// Returns once the thread has ended. Idempotent.
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nv::io
