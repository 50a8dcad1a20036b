#include "ui/steps.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "sys/signal_hand_on.hpp"

namespace nv::ui {
namespace {

constexpr auto kSpinnerEvery = std::chrono::milliseconds(80);
constexpr auto kTickEvery = std::chrono::seconds(1);
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr char kShowCursorLine[] = "\x1b[?25h\n";
constexpr std::array<int, 3> kFatalSignals = {SIGINT, SIGTERM, SIGQUIT};

// The terminal a display runs on, for the signal handler; -1 when none does.
volatile sig_atomic_t g_cursor_fd = -1;
std::mutex g_cursor_mu;
// What each signal did before a display took it, for the handler to hand on to.
std::array<struct sigaction, kFatalSignals.size()> g_cursor_before{};

void ShowCursorAndHandOn(int sig) {
  const int saved_errno = errno;
  const int fd = g_cursor_fd;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, kShowCursorLine, sizeof kShowCursorLine - 1);
  }
  for (size_t i = 0; i < kFatalSignals.size(); ++i)
    if (kFatalSignals[i] == sig) sys::HandSignalOn(sig, g_cursor_before[i]);
  errno = saved_errno;
}

}  // namespace

// While a display runs, a signal shows the cursor again, then goes where it
// went before (the default: the program ends; another handler: it decides).
// A signal the program ignores stays ignored.
class CursorOnSignal {
 public:
  explicit CursorOnSignal(int fd) {
    std::lock_guard lock(g_cursor_mu);
    if (fd < 0 || g_cursor_fd >= 0) return;  // one display at a time owns the handler
    g_cursor_fd = fd;
    owner_ = true;
    struct sigaction sa {};
    sa.sa_handler = ShowCursorAndHandOn;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      ::sigaction(kFatalSignals[i], nullptr, &old_[i]);
      // Ours still there from an earlier display (another handler kept it): what it hands on to stays.
      if (old_[i].sa_handler != ShowCursorAndHandOn) g_cursor_before[i] = old_[i];
      installed_[i] = old_[i].sa_handler != SIG_IGN;
      if (installed_[i]) ::sigaction(kFatalSignals[i], &sa, nullptr);
    }
  }
  ~CursorOnSignal() {
    std::lock_guard lock(g_cursor_mu);
    if (!owner_) return;
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      if (!installed_[i]) continue;
      // A handler taken since hands on to ours, which without a display hands on further.
      struct sigaction now {};
      ::sigaction(kFatalSignals[i], nullptr, &now);
      if (now.sa_handler == ShowCursorAndHandOn) ::sigaction(kFatalSignals[i], &old_[i], nullptr);
    }
    g_cursor_fd = -1;
  }
  CursorOnSignal(const CursorOnSignal&) = delete;
  CursorOnSignal& operator=(const CursorOnSignal&) = delete;

 private:
  bool owner_ = false;
  std::array<struct sigaction, kFatalSignals.size()> old_{};
  std::array<bool, kFatalSignals.size()> installed_{};
};

Steps::Steps(Options options)
    : options_(options), model_(options.style), signals_(std::make_unique<CursorOnSignal>(options.fd)),
      loop_([this] { Loop(); }) {}

Steps::~Steps() { Finish(); }

void Steps::Begin(std::string_view title) { Post(BeginMsg{std::string(title)}); }
void Steps::Detail(std::string_view text) { Post(DetailMsg{std::string(text)}); }
void Steps::End(const std::optional<Error>& err) { Post(EndMsg{err}); }

void Steps::Print(std::string_view text) {
  if (Post(PrintMsg{std::string(text)})) return;
  options_.out->Write(text);  // the display is gone: nothing to write around
  options_.out->Flush();
}

void Steps::Finish() {
  std::call_once(finish_once_, [this] {
    Post(FinishMsg{});
    loop_.join();
    signals_.reset();  // the cursor is shown: the last rendering ends with it
  });
}

bool Steps::Post(StepsMsg msg) {
  std::lock_guard post(post_mu_);
  std::unique_lock lock(mu_);
  if (ended_) return false;
  slot_ = std::move(msg);
  cv_.notify_all();
  cv_.wait(lock, [this] { return !slot_.has_value() || ended_; });
  slot_.reset();
  return true;
}

void Steps::Loop() {
  using Real = std::chrono::steady_clock;
  auto next_spin = Real::now() + kSpinnerEvery;
  auto next_tick = Real::now() + kTickEvery;
  Render(false);
  for (;;) {
    std::optional<StepsMsg> msg;
    {
      std::unique_lock lock(mu_);
      cv_.wait_until(lock, std::min(next_spin, next_tick), [this] { return slot_.has_value(); });
      if (slot_) {
        msg = std::move(slot_);
        slot_.reset();
        cv_.notify_all();
      }
    }
    const auto now = options_.clock->SteadyNow();
    if (msg) {
      if (const auto* print = std::get_if<PrintMsg>(&*msg)) Above(print->text);
      model_.Update(*msg, now);
      if (model_.finished()) break;
    }
    const auto real = Real::now();
    if (real >= next_spin) {
      model_.Update(SpinnerTickMsg{}, now);
      next_spin = real + kSpinnerEvery;
    }
    if (real >= next_tick) {
      model_.Update(TickMsg{}, now);
      next_tick = real + kTickEvery;
    }
    Render(false);
  }
  Render(true);
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

std::string Steps::Rewind(bool clear) const {
  int rows = 0;
  for (size_t i = settled_; i < drawn_; ++i) {
    rows += rows_[i];
    clear = clear || rows_[i] > 1;  // erasing line by line would leave the wrapped rows
  }
  std::string out;
  if (rows > 0) out += "\r\x1b[" + std::to_string(rows) + "A";
  if (clear) out += "\r\x1b[J";
  return out;
}

// Text for above the display takes the place of its changing part, which the
// next rendering draws again below it: written between two renderings instead,
// a line that wrapped would be half overwritten and a spinner line left stale.
void Steps::Above(std::string_view text) {
  std::string out = Rewind(true);
  out.append(text);
  if (!text.empty() && text.back() != '\n') out += '\n';
  drawn_ = settled_;
  options_.out->Write(out);
  options_.out->Flush();
}

// Moves up over the part of the previous rendering that may change and writes it
// anew, one erased line at a time, in one write. Steps that have ended are drawn
// for good once all above them have: they are not redrawn, so only the lines from
// the first running step down move, however many lines have scrolled away. A
// line wider than the terminal wraps: the move up counts the rows it took.
void Steps::Render(bool last) {
  std::string out;
  if (!started_) out += kHideCursor;
  started_ = true;
  const std::vector<std::string> lines = model_.Lines(options_.clock->SteadyNow());
  out += Rewind(false);
  const int width = options_.style.width;
  rows_.resize(lines.size());
  for (size_t i = settled_; i < lines.size(); ++i) {
    out += "\x1b[2K" + lines[i] + "\n";
    const int columns = DisplayColumns(lines[i]);
    rows_[i] = width > 0 && columns > width ? (columns + width - 1) / width : 1;
  }
  drawn_ = lines.size();
  const std::vector<Step>& steps = model_.steps();
  while (settled_ < steps.size() && !steps[settled_].running()) ++settled_;
  if (last) out += kShowCursor;
  if (out.empty()) return;
  options_.out->Write(out);
  options_.out->Flush();
}

}  // namespace nv::ui
