// The reporter a command creates: plain lines, or a live display of the steps
// on a terminal. Finish ends the display; it is called before the command
// writes its result and on every way out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "io/streams.hpp"
#include "report/reporter.hpp"
#include "sys/clock.hpp"
#include "sys/environment.hpp"

namespace nv::ui {

class Reporter : public report::Reporter {
 public:
  /// Ends the display and returns once its last rendering is written. Runs
  /// once; later or concurrent calls return after the first has finished.
  virtual void Finish() = 0;
  /// Writes whole lines of text (a warning) where the person reads them: above a
  /// live display, which then draws itself again below; plainly otherwise, and
  /// once the display has finished.
  virtual void Print(std::string_view text) = 0;
};

/// The io::Writer face of a reporter's Print, for what writes through a writer
/// (the diagnostic log) while the reporter runs: whole lines go through as they
/// come, a last piece without its newline on Flush.
class TextAbove final : public io::Writer {
 public:
  explicit TextAbove(Reporter& reporter) : reporter_(reporter) {}
  ~TextAbove() override { TextAbove::Flush(); }
  TextAbove(const TextAbove&) = delete;
  TextAbove& operator=(const TextAbove&) = delete;
  void Write(std::string_view chunk) override;
  void Flush() override;

 private:
  Reporter& reporter_;
  std::string pending_;
};

/// Whether standard error is for a person watching: a terminal, TERM not "dumb",
/// and CI unset or empty.
bool Interactive(const io::Streams& streams, const sys::Environment& env);

/// The live display when `plain` is false and standard error is interactive
/// (a terminal, TERM not "dumb", CI unset or empty); plain lines otherwise.
/// Both write to streams.err; the display colours only when streams.color says
/// so, cuts its lines to streams.width, and shows the cursor again through
/// streams.err_fd when a signal ends the program while it runs.
std::unique_ptr<Reporter> NewReporter(const io::Streams& streams, const sys::Environment& env, bool plain,
                                      sys::Clock& clock);

}  // namespace nv::ui
