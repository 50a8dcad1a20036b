/*
 * Folds messages into a list of steps and turns that list into text, with the time handed in by
 * the caller and never read from a clock here. Update appends a step, changes the last one, moves
 * the spinner or sets the finished flag; View asks Lines, which asks Line for each step. Line fits
 * its text to the terminal with DisplayColumns and TruncateColumns, which walk the text in the
 * same way, so a measured width and a cut agree. Nothing here locks, so a model must not be
 * updated while another thread uses it.
 */
#include "ui/steps_model.hpp"

#include "io/visible_text.hpp"

#include <utility>

#include "report/reporter.hpp"
#include "sys/interrupt.hpp"

namespace nv::ui {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kFaint = "\x1b[2m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";

// Overloads for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;


// The code point starting at text[i] and the bytes it takes; a stray byte counts as one character.
std::pair<char32_t, size_t> Decode(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length: 110 means two bytes, 1110 three, 11110 four.
  // A byte that can't start a sequence gets length 1, so the callers' loops still move on.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
  // A sequence cut off by the end of the text counts as a stray byte; this also keeps the loop
  // below within bounds.
  if (i + len > text.size()) return {b, 1};
  // The mask drops the length bits. For ✔ (e2 9c 94) len is 3 and 0x7f >> 3 is 0x0f, so cp starts
  // as 2 and the two continuation bytes bring it to 0x2714.
  char32_t cp = len == 1 ? b : b & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xc0) != 0x80) return {b, 1};
    cp = (cp << 6) | (c & 0x3f);
  }
  return {cp, len};
}

int CodePointColumns(char32_t cp) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kZero[] = {{0x0300, 0x036f}, {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f},
                                    {0x20d0, 0x20ff}, {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}};
  static constexpr Range kWide[] = {{0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},  {0x3400, 0x4dbf},
                                    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xac00, 0xd7a3},  {0xf900, 0xfaff},
                                    {0xfe30, 0xfe4f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},  {0x1f300, 0x1f64f},
                                    {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd}};
  for (const Range& r : kZero)
    if (cp >= r.lo && cp <= r.hi) return 0;
  for (const Range& r : kWide)
    if (cp >= r.lo && cp <= r.hi) return 2;
  return 1;
}

// The length of the escape sequence at text[i] ("\x1b[...<final>"), or 0 when none starts there.
size_t EscapeLength(std::string_view text, size_t i) {
  if (text[i] != '\x1b') return 0;
  // A lone escape takes one byte; whatever follows it is then measured as ordinary text.
  if (i + 1 >= text.size() || text[i + 1] != '[') return 1;
  // The scan starts past the '[', which is itself in the range of final bytes and would end it at
  // once. "\x1b[36m" stops at the 'm', index 4, and gives 5.
  size_t j = i + 2;
  while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
  // A sequence without a final byte swallows the rest of the text.
  return j < text.size() ? j - i + 1 : text.size() - i;
}

}  // namespace

int DisplayColumns(std::string_view text) {
  int columns = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t esc = EscapeLength(text, i)) {
      i += esc;
      continue;
    }
    auto [cp, len] = Decode(text, i);
    columns += CodePointColumns(cp);
    i += len;
  }
  return columns;
}

std::string TruncateColumns(std::string_view text, int columns) {
  int used = 0;
  bool styled = false;
  for (size_t i = 0; i < text.size();) {
    if (size_t esc = EscapeLength(text, i)) {
      styled = true;
      i += esc;
      continue;
    }
    auto [cp, len] = Decode(text, i);
    const int w = CodePointColumns(cp);
    // Checked before the character is added, so a wide one is never split and the result may be a
    // column short: "漢字" in 3 columns stops at 2 + 2 > 3 and keeps "漢". Combining marks after the
    // last character that fits add 0 and stay with it.
    if (used + w > columns) {
      std::string cut(text.substr(0, i));
      if (styled) cut += kReset;
      return cut;
    }
    used += w;
    i += len;
  }
  return std::string(text);
}

void StepsModel::Update(const StepsMsg& msg, sys::Clock::SteadyTime now) {
  std::visit(Overloaded{
                 [&](const BeginMsg& m) { steps_.push_back(Step{.title = m.title, .start = now}); },
                 [&](const DetailMsg& m) {
                   if (!steps_.empty()) steps_.back().detail = m.text;
                 },
                 [&](const EndMsg& m) {
                   if (steps_.empty() || !steps_.back().running()) return;
                   steps_.back().end = now;
                   steps_.back().err = m.err;
                   if (m.err && sys::InterruptedBy(*m.err)) steps_.back().detail = "interrupted";
                 },
                 [&](const TickMsg&) {},
                 [&](const SpinnerTickMsg&) { frame_ = (frame_ + 1) % kSpinnerFrames.size(); },
                 [&](const FinishMsg&) { finished_ = true; },
                 [&](const PrintMsg&) {},
             },
             msg);
}

std::string StepsModel::Line(const Step& step, sys::Clock::SteadyTime now) const {
  auto paint = [&](std::string_view style, std::string_view text) {
    return style_.color ? std::string(style) + std::string(text) + std::string(kReset) : std::string(text);
  };
  // All running steps share frame_, so their spinners turn together. A frame brings its own
  // trailing space, which makes a running mark two columns wide and an ended one a single column.
  std::string mark = step.running() ? paint(kCyan, kSpinnerFrames[frame_])
                     : step.err     ? paint(kRed, "✖")
                                    : paint(kGreen, "✔");
  // Titles and details come from elsewhere (a remote machine's output): a control
  // character in them (a newline, a tab, an escape) would break the redraw in place.
  const std::string detail = step.detail.empty() ? std::string() : io::ReplaceControls(step.detail) + " · ";
  // An ended step's time stands still, while a running one's grows with `now`.
  const std::string time = report::DurationText(step.end.value_or(now) - step.start);
  const std::string title = io::ReplaceControls(step.title);
  auto compose = [&](std::string_view shown_title, std::string_view shown_detail) {
    return mark + " " + std::string(shown_title) + "  " + paint(kFaint, std::string(shown_detail) + time);
  };
  std::string line = compose(title, detail);
  // The last column stays free so that a full line doesn't wrap; width 12 leaves 11.
  const int room = style_.width - 1;
  if (style_.width <= 0 || DisplayColumns(line) <= room) return line;
  // Too narrow: the detail goes first, then the title is cut; the mark and the
  // time stay, since they are what the finished lines are read for.
  line = compose(title, "");
  if (DisplayColumns(line) <= room) return line;
  // Composing with an empty title measures what has to stay: "✔", three spaces and "1m5s" take 8
  // columns, so of 11 the title gets 3 and "Title" becomes "Tit".
  const int for_title = room - DisplayColumns(compose("", ""));
  // Not even one title column is left, so the line is cut from its end and the time goes first:
  // width 6 gives "✔ Tit".
  if (for_title <= 0) return TruncateColumns(line, room);
  return compose(TruncateColumns(title, for_title), "");
}

std::vector<std::string> StepsModel::Lines(sys::Clock::SteadyTime now) const {
  std::vector<std::string> lines;
  lines.reserve(steps_.size());
  for (const Step& step : steps_) lines.push_back(Line(step, now));
  return lines;
}

std::string StepsModel::View(sys::Clock::SteadyTime now) const {
  std::string view;
  for (const std::string& line : Lines(now)) view += line + "\n";
  return view;
}

}  // namespace nv::ui
