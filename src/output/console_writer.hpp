// The console log writer: turns each JSON log event into one human-readable
// line on standard error ("WARN file.cpp:42 message key=value"), coloured by
// level when colour is on, with the event's error on a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result/error.hpp"
#include "io/writer.hpp"

namespace nv::output {

struct ConsoleWriter {
  io::Writer* Out = nullptr;
  bool NoColor = false;

  /// Formats one event and writes it to Out in one write. Returns the input's
  /// length, or the decoding error (and writes nothing) when the bytes are not
  /// a JSON object.
  Result<size_t> Write(std::string_view event_bytes) const;
};

/// `text` in 256-colour `colour` ("\x1b[38;5;<n>m" … "\x1b[0m"); colour 0 puts
/// it between two resets; with colour off, `text` unchanged.
std::string colorize(std::string_view text, int colour, bool color_on);

/// The io::Writer face of a ConsoleWriter, for the Logger's sink: every chunk
/// written is one event. An event that does not decode is dropped: the logger
/// only writes well-formed ones.
class ConsoleSink final : public io::Writer {
 public:
  explicit ConsoleSink(ConsoleWriter console) : console_(console) {}
  void Write(std::string_view event) override { (void)console_.Write(event); }
  void Flush() override {
    if (console_.Out != nullptr) console_.Out->Flush();
  }
  ConsoleWriter& console() { return console_; }

 private:
  ConsoleWriter console_;
};

}  // namespace nv::output
