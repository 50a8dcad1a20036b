// Progress of a long operation as a sequence of steps: a step begins with a
// title, may carry one detail text that is replaced as the work goes on, and
// ends with success or an error. Operations report here; what the person sees
// (plain lines or a live display, ui/) is chosen by whoever creates the reporter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "io/writer.hpp"
#include "result/error.hpp"
#include "sys/clock.hpp"

namespace nv::report {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Begin(std::string_view title) = 0;
  /// Replaces the current step's detail text.
  virtual void Detail(std::string_view text) = 0;
  /// Ends the current step; nullopt is success. The error's text is not shown
  /// here: the caller reports the error itself.
  virtual void End(const std::optional<Error>& err) = 0;
};

/// Reports nothing.
class Discard final : public Reporter {
 public:
  void Begin(std::string_view) override {}
  void Detail(std::string_view) override {}
  void End(const std::optional<Error>&) override {}
};

/// One line per event, for logs, pipes and CI:
///   "==> title", "    detail", "    done in 1m5s" / "    failed after 2s" /
///   "    interrupted after 3s".
class Plain final : public Reporter {
 public:
  Plain(io::Writer* w, sys::Clock* clock) : W(w), clock_(clock) {}
  void Begin(std::string_view title) override;
  void Detail(std::string_view text) override;
  void End(const std::optional<Error>& err) override;

  io::Writer* W;

 private:
  sys::Clock* clock_;
  std::string title_;
  sys::Clock::SteadyTime start_{};
};

/// Whole seconds as "0s", "45s", "2m5s", "1m0s", "1h0m3s" (fractions truncated).
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace nv::report
