#include "output/highlight.hpp"

#include <array>
#include <cstring>

#include "output/highlight_lexer.hpp"

namespace nv::output {

namespace hl {

namespace {

// The "cli-dark" style. Every colour is an exact entry of the 256-colour
// palette, so no nearest-colour search is needed: the index is the colour.
constexpr std::array<std::string_view, static_cast<size_t>(Tok::kCount)> kCliDark = [] {
  std::array<std::string_view, static_cast<size_t>(Tok::kCount)> s{};
  auto set = [&](Tok t, std::string_view esc) { s[static_cast<size_t>(t)] = esc; };
  set(Tok::Comment, "\x1b[38;5;247m");          // #9e9e9e
  set(Tok::Keyword, "\x1b[38;5;204m");          // #ff5f87
  set(Tok::KeywordConstant, "\x1b[38;5;204m");  // inherits keyword
  set(Tok::Punctuation, "\x1b[38;5;247m");      // #9e9e9e
  set(Tok::Name, "\x1b[38;5;74m");              // #5fafd7
  set(Tok::NameTag, "\x1b[38;5;74m");           // #5fafd7
  set(Tok::NameAttribute, "\x1b[4m");           // underline, no colour
  set(Tok::NameFunction, "\x1b[38;5;204m");     // #ff5f87
  set(Tok::NameNamespace, "\x1b[38;5;249m");    // #b2b2b2
  set(Tok::Number, "\x1b[38;5;172m");           // #d78700
  set(Tok::String, "\x1b[38;5;150m");           // #afd787
  set(Tok::Heading, "\x1b[38;5;74m");           // #5fafd7
  set(Tok::Subheading, "\x1b[38;5;74m");        // #5fafd7
  set(Tok::Emph, "\x1b[38;5;98m\x1b[3m");       // italic #875fd7
  set(Tok::Strong, "\x1b[38;5;222m\x1b[1m");    // bold #ffd787
  set(Tok::Deleted, "\x1b[38;5;237m");          // #3a3a3a
  return s;
}();

constexpr size_t kChunk = 64 * 1024;

}  // namespace

std::string_view StyleOf(Tok t) { return kCliDark[static_cast<size_t>(t)]; }

const char* LineEnd(const char* p, const char* end) {
  if (end - p <= 32) {  // most tokens are short; a call to memchr costs more than the loop
    while (p < end && *p != '\n') ++p;
    return p;
  }
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  return nl ? static_cast<const char*>(nl) : end;
}

Emitter::Emitter(std::string& out, io::Writer* sink) : out_(out), sink_(sink), buf_(new char[kChunk]) {}

void Emitter::Drain() {
  if (used_ == 0) return;
  if (sink_ != nullptr)
    sink_->Write(std::string_view(buf_.get(), used_));
  else
    out_.append(buf_.get(), used_);
  used_ = 0;
}

void Emitter::Put(const char* p, size_t n) {
  if (used_ + n > kChunk) {
    Drain();
    if (n > kChunk) {  // a huge token goes straight through
      if (sink_ != nullptr)
        sink_->Write(std::string_view(p, n));
      else
        out_.append(p, n);
      return;
    }
  }
  std::memcpy(buf_.get() + used_, p, n);
  used_ += n;
}

void Emitter::Flush() {
  if (pending_begin_ == nullptr) return;
  std::string_view style = StyleOf(pending_tok_);
  const char* p = pending_begin_;
  const char* end = pending_end_;
  pending_begin_ = pending_end_ = nullptr;
  if (style.empty()) {
    Put(p, static_cast<size_t>(end - p));
    return;
  }
  // Closing the colour before each line break keeps every line
  // self-contained: a prefix added per line (the verbose log's gutter)
  // stays uncoloured.
  while (p < end) {
    const char* nl = LineEnd(p, end);
    if (nl > p) {
      Put(style.data(), style.size());
      Put(p, static_cast<size_t>(nl - p));
      Put(kReset.data(), kReset.size());
    }
    if (nl == end) break;
    Put(nl, 1);
    p = nl + 1;
  }
}

void Emitter::Finish() {
  Flush();
  Drain();
}

}  // namespace hl

namespace {

void Run(std::string_view text, Language lang, hl::Emitter& e) {
  switch (lang) {
    case Language::Json: hl::LexJson(text, e); break;
    case Language::Yaml: hl::LexYaml(text, e); break;
    case Language::Http: hl::LexHttp(text, e); break;
    case Language::Markdown: hl::LexMarkdown(text, e); break;
  }
  e.Finish();
}

}  // namespace

void Highlight(std::string_view text, Language lang, std::string& out) {
  // Escapes roughly triple pretty-printed JSON; reserving that up front saves
  // the copies of repeated growth (untouched pages of a large reservation cost nothing).
  out.reserve(out.size() + text.size() * 3 + 64);
  hl::Emitter e(out, nullptr);
  Run(text, lang, e);
}

void Highlight(std::string_view text, Language lang, io::Writer& out) {
  std::string unused;
  hl::Emitter e(unused, &out);
  Run(text, lang, e);
}

std::string Markdown(std::string_view text, bool color) {
  if (!color) return std::string(text);
  std::string out;
  Highlight(text, Language::Markdown, out);
  return out;
}

}  // namespace nv::output
