// Internals of the highlighter: token classes, the "cli-dark" style and the
// emitter the hand-written lexers feed. Every lexer hands over consecutive
// slices of its input, so the output is the input with escapes in between.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/writer.hpp"

namespace nv::output::hl {

/// Token classes, named after the usual highlighter taxonomy. Classes without a
/// style entry of their own inherit their parent's (KeywordConstant → Keyword).
enum class Tok : uint8_t {
  Text,  // uncoloured: white space, plain words, anything a lexer does not recognise
  Comment,
  Keyword,
  KeywordConstant,
  Punctuation,
  Operator,
  Name,
  NameTag,
  NameAttribute,
  NameFunction,
  NameNamespace,
  Number,
  String,
  Heading,
  Subheading,
  Emph,
  Strong,
  Deleted,
  kCount,
};

/// The escape sequence that opens a token of class `t`; empty for uncoloured classes.
std::string_view StyleOf(Tok t);

inline constexpr std::string_view kReset = "\x1b[0m";

/// Writes tokens with their style. Adjacent tokens of one class are merged, and
/// a coloured token is closed before each line break and reopened after it.
class Emitter {
 public:
  /// Without a `sink`, appends to `out`; with one, writes to the sink in
  /// chunks of about 64 KiB (`out` is then unused).
  Emitter(std::string& out, io::Writer* sink);
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  /// `text` must start where the previous token ended.
  void Emit(Tok t, std::string_view text) {
    if (text.empty()) return;
    if (t == pending_tok_ && text.data() == pending_end_) {
      pending_end_ += text.size();
      return;
    }
    Flush();
    pending_tok_ = t;
    pending_begin_ = text.data();
    pending_end_ = text.data() + text.size();
  }
  void Emit(Tok t, const char* begin, const char* end) {
    Emit(t, std::string_view(begin, static_cast<size_t>(end - begin)));
  }
  /// Writes what is pending and hands everything to the sink.
  void Finish();

 private:
  void Flush();
  void Put(const char* p, size_t n);
  /// Moves the buffer's bytes to the string or the sink.
  void Drain();

  std::string& out_;
  io::Writer* sink_;
  // Tokens are assembled in a fixed buffer: a few memcpy calls per token
  // instead of growing a string, which dominated the time on big answers.
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  Tok pending_tok_ = Tok::Text;
  const char* pending_begin_ = nullptr;
  const char* pending_end_ = nullptr;
};

void LexJson(std::string_view text, Emitter& e);
void LexYaml(std::string_view text, Emitter& e);
void LexHttp(std::string_view text, Emitter& e);
void LexMarkdown(std::string_view text, Emitter& e);

// Character classes shared by the lexers (ASCII only, locale-free).
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAlnum(char c) { return IsDigit(c) || IsAlpha(c); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// End of the line that starts at or before `p`: the next '\n', or `end`.
const char* LineEnd(const char* p, const char* end);

}  // namespace nv::output::hl
