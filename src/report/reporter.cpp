#include "report/reporter.hpp"

#include <string>

#include "io/visible_text.hpp"
#include "sys/interrupt.hpp"

namespace nv::report {

// Titles and details may hold what the machine printed (its release name):
// its control characters are shown as spaces, as on the live display.
void Plain::Begin(std::string_view title) {
  title_ = io::ReplaceControls(title);
  start_ = clock_->SteadyNow();
  W->Write("==> " + title_ + "\n");
  W->Flush();
}

void Plain::Detail(std::string_view text) {
  W->Write("    " + io::ReplaceControls(text) + "\n");
  W->Flush();
}

void Plain::End(const std::optional<Error>& err) {
  std::string elapsed = DurationText(clock_->SteadyNow() - start_);
  const char* how = !err                                   ? "    done in "
                    : sys::InterruptedBy(*err).has_value() ? "    interrupted after "
                                                           : "    failed after ";
  W->Write(how + elapsed + "\n");
  W->Flush();
}

std::string DurationText(std::chrono::nanoseconds d) {
  const long long total = d.count() > 0 ? std::chrono::duration_cast<std::chrono::seconds>(d).count() : 0;
  const long long hours = total / 3600, minutes = total % 3600 / 60, seconds = total % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(seconds) + "s";
}

}  // namespace nv::report
