/*
 * Chooses between plain lines and the live Steps display, and adapts writer-style output to a
 * reporter's Print. TextAbove collects chunks and passes on only whole lines, so a partial line
 * never reaches the display.
 */
#include "ui/reporter.hpp"

#include "ui/steps.hpp"

namespace nv::ui {
namespace {

// Plain lines (report::Plain); there is no display to finish.
class PlainReporter final : public Reporter {
 public:
  PlainReporter(io::Writer* w, sys::Clock* clock) : plain_(w, clock) {}
  void Begin(std::string_view title) override { plain_.Begin(title); }
  void Detail(std::string_view text) override { plain_.Detail(text); }
  void End(const std::optional<Error>& err) override { plain_.End(err); }
  void Finish() override {}
  void Print(std::string_view text) override {
    plain_.W->Write(text);
    plain_.W->Flush();
  }

 private:
  report::Plain plain_;
};

}  // namespace

// With "ab" pending, the chunk "c\nd" prints "abc\n" and keeps "d". Cutting at the last newline
// sends several finished lines in one Print.
void TextAbove::Write(std::string_view chunk) {
  pending_.append(chunk);
  const size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  reporter_.Print(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
}

void TextAbove::Flush() {
  if (pending_.empty()) return;
  // The newline is added because Print expects whole lines. The destructor flushes too, so the
  // reporter must outlive this object.
  reporter_.Print(pending_ + "\n");
  pending_.clear();
}

bool Interactive(const io::Streams& streams, const sys::Environment& env) {
  // An unset TERM still counts as interactive, while any non-empty CI, even "false", does not.
  return streams.err_terminal && env.Get("TERM") != "dumb" && env.Get("CI").value_or("").empty();
}

std::unique_ptr<Reporter> NewReporter(const io::Streams& streams, const sys::Environment& env, bool plain,
                                      sys::Clock& clock) {
  if (plain || !Interactive(streams, env)) return std::make_unique<PlainReporter>(streams.err, &clock);
  // Steps starts its drawing thread on construction and keeps pointers to the writer and the
  // clock, so both must outlive the reporter.
  return std::make_unique<Steps>(Steps::Options{.out = streams.err,
                                                .fd = streams.err_fd,
                                                .style = {.color = streams.color, .width = streams.width},
                                                .clock = &clock});
}

}  // namespace nv::ui
