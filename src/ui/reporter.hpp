// The reporter a command creates: plain lines, or a live display of the steps
// on a terminal. Finish ends the display; it is called before the command
// writes its result and on every way out.
#pragma once

#include <memory>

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
