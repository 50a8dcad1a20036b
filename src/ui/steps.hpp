// The live display of the steps on a terminal: an event loop on a thread of its
// own owns the model (ui/steps_model.hpp), takes the reporter's messages one at
// a time, ticks the spinner and the elapsed times, and redraws in place.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "io/writer.hpp"
#include "sys/clock.hpp"
#include "ui/reporter.hpp"
#include "ui/steps_model.hpp"

namespace nv::ui {

class CursorOnSignal;

class Steps final : public Reporter {
 public:
  struct Options {
    /// Where the display goes; only the display's thread writes there until Finish.
    io::Writer* out = nullptr;
    /// The descriptor behind `out`, for the cursor to come back when a signal ends
    /// the program while the display runs; -1: no such handler.
    int fd = -1;
    ViewStyle style;
    sys::Clock* clock = nullptr;
  };

  /// Starts the display: hides the cursor and redraws until Finish.
  explicit Steps(Options options);
  /// Finishes the display if nobody has.
  ~Steps() override;
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;

  /// Each hands its message to the display's loop and returns once the loop has
  /// taken it; after the display has ended they do nothing.
  void Begin(std::string_view title) override;
  void Detail(std::string_view text) override;
  void End(const std::optional<Error>& err) override;
  void Print(std::string_view text) override;
  /// Renders a last time, leaves that on the terminal with the cursor shown, and
  /// stops the loop. Runs once; other callers return when that has happened.
  void Finish() override;

  /// The display's steps; to be read only once Finish has returned.
  const StepsModel& model() const { return model_; }

 private:
  /// False when the display has ended and did not take the message.
  bool Post(StepsMsg msg);
  void Loop();
  /// Moves up over the part of the rendering that may change and, when `clear`,
  /// erases it (with everything below).
  std::string Rewind(bool clear) const;
  void Above(std::string_view text);
  void Render(bool last);

  Options options_;
  StepsModel model_;    // the loop's own until it ends
  size_t drawn_ = 0;    // lines of the rendering on the terminal
  std::vector<int> rows_;  // terminal rows each drawn line took (a line wider than the terminal wraps)
  size_t settled_ = 0;  // of those, the leading ones that ended and are drawn for good
  bool started_ = false;

  std::mutex post_mu_;  // one hand-over at a time
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<StepsMsg> slot_;  // the message being handed over
  bool ended_ = false;            // the loop has stopped
  std::once_flag finish_once_;
  std::unique_ptr<CursorOnSignal> signals_;
  std::thread loop_;
};

}  // namespace nv::ui
