// The live display's state and its rendering, as plain values and functions:
// the display's thread (ui/steps.hpp) feeds messages in and writes the view
// out, and tests drive both with times of their choosing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result/error.hpp"
#include "sys/clock.hpp"

namespace nv::ui {

struct Step {
  std::string title;
  std::string detail;
  sys::Clock::SteadyTime start{};
  /// nullopt while the step runs.
  std::optional<sys::Clock::SteadyTime> end;
  /// Set when the step ended with an error (its text is not shown; an
  /// interruption makes the detail "interrupted").
  std::optional<Error> err;

  bool running() const { return !end.has_value(); }
};

struct BeginMsg {
  std::string title;
};
struct DetailMsg {
  std::string text;
};
struct EndMsg {
  std::optional<Error> err;
};
/// Every second: elapsed times move on.
struct TickMsg {};
/// Every 80 ms: the spinner shows its next frame.
struct SpinnerTickMsg {};
/// The last rendering; the display stops after it.
struct FinishMsg {};
/// Lines for above the display (a warning while it runs); the display writes
/// them, then itself below them. They do not change the steps.
struct PrintMsg {
  std::string text;
};
using StepsMsg = std::variant<BeginMsg, DetailMsg, EndMsg, TickMsg, SpinnerTickMsg, FinishMsg, PrintMsg>;

/// The spinner's frames, each a braille character and one space, shown in turn.
inline constexpr std::array<std::string_view, 8> kSpinnerFrames = {"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "};

struct ViewStyle {
  /// Colour and faint text (streams.color); without it the view has no escapes at all.
  bool color = false;
  /// Terminal columns; lines are cut to width-1 columns so none wraps. 0: unknown, no cut.
  int width = 0;
};

class StepsModel {
 public:
  explicit StepsModel(ViewStyle style = {}) : style_(style) {}

  /// Applies one message at time `now`. Detail and End act on the last step only;
  /// without a step, or (End) when the last step has ended already, they do nothing.
  void Update(const StepsMsg& msg, sys::Clock::SteadyTime now);

  /// One line per step, without the newline: mark, title, and in faint text the
  /// detail and the elapsed time joined by " · ".
  std::vector<std::string> Lines(sys::Clock::SteadyTime now) const;
  /// The lines, each ending in "\n".
  std::string View(sys::Clock::SteadyTime now) const;

  const std::vector<Step>& steps() const { return steps_; }
  size_t frame() const { return frame_; }
  bool finished() const { return finished_; }

 private:
  std::string Line(const Step& step, sys::Clock::SteadyTime now) const;

  ViewStyle style_;
  std::vector<Step> steps_;
  size_t frame_ = 0;
  bool finished_ = false;
};

/// Columns `text` takes on a terminal: escape sequences none, East Asian wide
/// characters two, combining marks none, every other character one.
int DisplayColumns(std::string_view text);
/// The longest prefix of `text` that fits `columns`, escape sequences kept whole;
/// a cut text that held escapes ends with a reset so no style runs on.
std::string TruncateColumns(std::string_view text, int columns);

}  // namespace nv::ui
