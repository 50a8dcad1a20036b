// The three standard streams with what is known about each: made once by main
// (or a test, over string buffers) and handed down by the frame, so that no room
// asks the operating system whether something is a terminal on its own.
#pragma once

#include "io/reader.hpp"
#include "io/writer.hpp"

namespace nv::io {

struct Streams {
  Reader* in = nullptr;
  Writer* out = nullptr;
  Writer* err = nullptr;
  /// The descriptor behind `err`, or -1 when it is none (a test's buffer): for what
  /// must still write there from a signal handler, as the live display does to show
  /// the cursor again when Ctrl-C ends the program.
  int err_fd = -1;
  bool in_terminal = false;
  bool out_terminal = false;
  bool err_terminal = false;
  /// Columns of the terminal behind standard output or error; 0 when unknown.
  int width = 0;
  /// Whether what is written for people carries colour: decided by the frame once
  /// the settings are read (terminal, NO_COLOR, the nocolor setting).
  bool color = false;
  /// Whether a person can be asked for input (a secret, a confirmation): input comes from a terminal.
  bool may_prompt = false;
};

}  // namespace nv::io
