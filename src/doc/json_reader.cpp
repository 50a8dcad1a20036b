// Our JSON reader. It is the hot path of printing a large API answer, so it
// works on the input bytes directly: no per-character virtual calls, no
// std::string per token (a string without escapes is copied once, straight
// into its value), and no recursion. Finished values wait on one reusable
// stack; when a container closes, its children move into one exact-size
// block, so a big answer costs little more than its values. Member names are
// interned as they are read (see map_key.hpp).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doc/json.hpp"
#include "doc/swar.hpp"
#include "doc/tree_builder.hpp"
#include "doc/utf8.hpp"
#include "sys/large_buffer.hpp"

namespace nv::doc {

JsonShape::~JsonShape() {
  std::vector<std::unique_ptr<JsonShape>> pending;
  auto detach = [&pending](JsonShape& s) {
    for (auto& field : s.fields)
      if (field.second) pending.push_back(std::move(field.second));
    if (s.elements) pending.push_back(std::move(s.elements));
  };
  detach(*this);
  while (!pending.empty()) {
    std::unique_ptr<JsonShape> s = std::move(pending.back());
    pending.pop_back();
    detach(*s);  // `s` then goes with nothing below it
  }
}

namespace {

using Byte = unsigned char;

// Bytes a string may hold as they are: printable ASCII other than '"' and '\'.
struct PlainBytes {
  bool is[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) is[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

constexpr bool IsSpace(Byte c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool IsDigit(Byte c) { return c >= '0' && c <= '9'; }

int HexValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The character in an error message the way Go's decoder shows it: 'x', '\n', '\x01'.
std::string CharText(Byte c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return "'\"'";
  std::string q = Quote(std::string_view(reinterpret_cast<const char*>(&c), 1));
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

class Parser {
 public:
  Parser(std::string_view text, const JsonReadOptions& options)
      : begin_(reinterpret_cast<const Byte*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        options_(options),
        released_(begin_) {
    keys_.reserve(64);
  }

  /// Lets the parser hand the pages it has read back to the system. Only for a
  /// text in writable memory of the caller's that nobody reads afterwards: what
  /// was read stays valid only as long as the parser looks at it, which it never
  /// does again (values copy their text, keys are interned as they are read).
  void ReleaseAsReading() { release_ = true; }

  Result<Value> Run();
  /// The elements of the array the text holds, each a view of its JSON text,
  /// after checking the whole text; nullopt when it does not start with one. The
  /// failure is this parser's, which may differ from a whole read's message.
  Result<std::optional<std::vector<std::string_view>>> Elements();

 private:
  struct Frame {
    size_t values;            // first child on values_
    size_t keys;              // first key on keys_ (maps)
    const JsonShape* shape;   // what of the children to keep; nullptr: all
    bool is_map;
  };

  void SkipSpace() {
    // One comparison for the common case, a byte that is no white space.
    while (p_ < end_ && *p_ <= ' ' && IsSpace(*p_)) ++p_;
  }
  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }
  std::unexpected<Error> Failure() { return Fail(std::move(error_)); }

  bool Eof() {
    error_ = "unexpected end of JSON input at offset " + std::to_string(Offset());
    return false;
  }
  bool Bad(std::string_view context) {
    error_ = "invalid character " + CharText(*p_) + " " + std::string(context) + " at offset " +
             std::to_string(Offset());
    return false;
  }

  bool Open(bool is_map);
  void Close();
  void ReleaseRead();
  static constexpr size_t kReleaseStep = size_t{4} << 20;
  bool Key(bool& closed);
  bool SkipValue();
  bool SkipKey();
  bool ScanNumber(const Byte*& int_end, bool& is_int);
  bool CheckMagnitude(const Byte* start, bool is_int, const Byte* int_end);
  bool ScanLiteral(std::string_view word);
  // The shape of the next element of the innermost open list.
  void WantElement() {
    const JsonShape* s = frames_.back().shape;
    want_ = s != nullptr ? s->elements.get() : nullptr;
  }
  bool String(std::string_view& out);
  bool SkipString();
  bool SlowString(const Byte* start, std::string_view& out);
  bool Escape();
  bool Hex4(char32_t& out);
  bool Number();
  bool NumberValue(const Byte* start, const Byte* int_end, bool is_int);
  bool Literal(std::string_view word, Value v);

  const Byte* begin_;
  const Byte* p_;
  const Byte* end_;
  const JsonReadOptions& options_;
  detail::ValueStack values_;  // finished values waiting for their container
  std::vector<MapKey> keys_;   // keys of the open maps' finished members
  std::vector<Frame> frames_;  // open containers, innermost last
  std::string scratch_;        // decoded text of strings with escapes
  std::string error_;
  const JsonShape* want_ = nullptr;  // what to keep of the value about to be read
  bool release_ = false;             // give read pages back (ReleaseAsReading)
  const Byte* released_;             // pages before this have been given back
  std::string skipping_;             // closing brackets of the containers being skipped
};

Result<Value> Parser::Run() {
  want_ = options_.shape;
  // A whole document takes up to about twice as many bytes as its text, in
  // many small allocations, which a heap grown up front serves without faulting.
  sys::HeapReservation heap(want_ == nullptr ? 2 * static_cast<size_t>(end_ - begin_) : 0);
  SkipSpace();
  for (;;) {
    // A value starts at p_.
    if (p_ == end_) {
      Eof();
      return Failure();
    }
    bool ok = true;
    switch (*p_) {
      case '{':
      case '[': {
        bool is_map = *p_ == '{';
        if (!Open(is_map)) return Failure();
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == (is_map ? '}' : ']')) {
          ++p_;
          Close();
          break;
        }
        if (!is_map) {
          WantElement();
          continue;
        }
        bool closed = false;
        if (!Key(closed)) return Failure();
        if (!closed) continue;
        Close();  // every member was skipped
        break;
      }
      case '"': {
        std::string_view s;
        ok = String(s);
        if (ok) values_.Emplace(s);
        break;
      }
      case 't':
        ok = Literal("true", Value(true));
        break;
      case 'f':
        ok = Literal("false", Value(false));
        break;
      case 'n':
        ok = Literal("null", Value());
        break;
      default:
        ok = (*p_ == '-' || IsDigit(*p_)) ? Number() : Bad("looking for beginning of value");
    }
    if (!ok) return Failure();

    // A value ended: close containers until one expects another value.
    for (;;) {
      SkipSpace();
      if (frames_.empty()) {
        if (p_ == end_) return std::move(values_.back());
        Bad("after top-level value");
        return Failure();
      }
      if (p_ == end_) {
        Eof();
        return Failure();
      }
      const Frame& f = frames_.back();
      if (*p_ == ',') {
        ++p_;
        SkipSpace();
        if (!f.is_map) {
          WantElement();
          break;
        }
        bool closed = false;
        if (!Key(closed)) return Failure();
        if (!closed) break;
        Close();  // the remaining members were skipped
        continue;
      }
      if (*p_ == (f.is_map ? '}' : ']')) {
        ++p_;
        Close();
        continue;
      }
      Bad(f.is_map ? "after object key:value pair" : "after array element");
      return Failure();
    }
  }
}

bool Parser::Open(bool is_map) {
  if (frames_.size() >= options_.max_depth) {
    error_ = "exceeded max depth of " + std::to_string(options_.max_depth) + " at offset " +
             std::to_string(Offset());
    return false;
  }
  frames_.push_back(Frame{values_.size(), keys_.size(), want_, is_map});
  return true;
}

void Parser::Close() {
  Frame f = frames_.back();
  frames_.pop_back();
  values_.Emplace(f.is_map ? values_.PopMap(keys_, f.keys, f.values) : values_.PopList(f.values));
  if (release_ && static_cast<size_t>(p_ - released_) >= kReleaseStep) ReleaseRead();
}

// The whole pages between the last release and the read position go back to the system.
void Parser::ReleaseRead() {
  sys::ReleasePages(released_, p_);
  released_ = p_;
}

// A member's key and its colon; p_ is at the key's opening quote. Members the
// map's shape does not want are skipped here, and when the map ends among
// them `closed` says its closing brace has been read.
bool Parser::Key(bool& closed) {
  const JsonShape* shape = frames_.back().shape;
  for (;;) {
    if (p_ == end_) return Eof();
    if (*p_ != '"') return Bad("looking for beginning of object key string");
    std::string_view key;
    if (!String(key)) return false;
    bool wanted = true;
    want_ = shape != nullptr ? shape->Field(key, wanted) : nullptr;
    if (wanted) keys_.emplace_back(key);
    SkipSpace();
    if (p_ == end_) return Eof();
    if (*p_ != ':') return Bad("after object key");
    ++p_;
    SkipSpace();
    if (wanted) return true;
    if (!SkipValue()) return false;
    SkipSpace();
    if (p_ == end_) return Eof();
    if (*p_ == '}') {
      ++p_;
      closed = true;
      return true;
    }
    if (*p_ != ',') return Bad("after object key:value pair");
    ++p_;
    SkipSpace();
  }
}

// A skipped member's key and its colon; p_ is at the key.
bool Parser::SkipKey() {
  if (p_ == end_) return Eof();
  if (*p_ != '"') return Bad("looking for beginning of object key string");
  if (!SkipString()) return false;
  SkipSpace();
  if (p_ == end_) return Eof();
  if (*p_ != ':') return Bad("after object key");
  ++p_;
  SkipSpace();
  return true;
}

// Checks the value at p_ by the grammar and moves past it, building nothing.
bool Parser::SkipValue() {
  skipping_.clear();
  for (;;) {
    if (p_ == end_) return Eof();
    switch (*p_) {
      case '{':
      case '[': {
        if (frames_.size() + skipping_.size() >= options_.max_depth) {
          error_ = "exceeded max depth of " + std::to_string(options_.max_depth) + " at offset " +
                   std::to_string(Offset());
          return false;
        }
        bool is_map = *p_ == '{';
        skipping_.push_back(is_map ? '}' : ']');
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == skipping_.back()) {
          ++p_;
          skipping_.pop_back();
          break;
        }
        if (is_map && !SkipKey()) return false;
        continue;
      }
      case '"':
        if (!SkipString()) return false;
        break;
      case 't':
        if (!ScanLiteral("true")) return false;
        break;
      case 'f':
        if (!ScanLiteral("false")) return false;
        break;
      case 'n':
        if (!ScanLiteral("null")) return false;
        break;
      default: {
        if (*p_ != '-' && !IsDigit(*p_)) return Bad("looking for beginning of value");
        const Byte* start = p_;
        const Byte* int_end = nullptr;
        bool is_int = true;
        if (!ScanNumber(int_end, is_int) || !CheckMagnitude(start, is_int, int_end)) return false;
      }
    }
    // A value ended: close skipped containers until one expects another value.
    for (;;) {
      if (skipping_.empty()) return true;
      SkipSpace();
      if (p_ == end_) return Eof();
      bool in_map = skipping_.back() == '}';
      if (*p_ == ',') {
        ++p_;
        SkipSpace();
        if (in_map && !SkipKey()) return false;
        break;
      }
      if (*p_ == skipping_.back()) {
        ++p_;
        skipping_.pop_back();
        continue;
      }
      return Bad(in_map ? "after object key:value pair" : "after array element");
    }
  }
}

// p_ is at the opening quote. `out` views the input when the string needs no
// decoding (the common case), else scratch_.
bool Parser::String(std::string_view& out) {
  const Byte* start = ++p_;
  for (;;) {
    p_ = swar::FindStringStop(p_, end_, true);
    if (p_ == end_) return Eof();
    if (*p_ == '"') {
      out = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (*p_ < 0x80) break;  // escape or control character
    utf8::Rune r = utf8::Decode(p_, end_);
    if (r.size == 1) break;  // invalid byte: needs replacing
    p_ += r.size;
  }
  return SlowString(start, out);
}

// Moves past the string at p_ (its opening quote), checking it as String
// does. Invalid UTF-8 is no error (it would be replaced), so bytes of 0x80
// and more need no look here.
bool Parser::SkipString() {
  ++p_;
  for (;;) {
    p_ = swar::FindStringStop(p_, end_, false);
    if (p_ == end_) return Eof();
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    if (*p_ != '\\') return Bad("in string literal");
    scratch_.clear();
    if (!Escape()) return false;
  }
}

bool Parser::SlowString(const Byte* start, std::string_view& out) {
  scratch_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
  for (;;) {
    if (p_ == end_) return Eof();
    Byte c = *p_;
    if (kPlain.is[c]) {
      const Byte* run = p_;
      while (p_ < end_ && kPlain.is[*p_]) ++p_;
      scratch_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
    } else if (c == '"') {
      ++p_;
      out = scratch_;
      return true;
    } else if (c == '\\') {
      if (!Escape()) return false;
    } else if (c < 0x20) {
      return Bad("in string literal");
    } else {
      // Go's decoder turns each invalid byte into U+FFFD.
      utf8::Rune r = utf8::Decode(p_, end_);
      if (r.size == 1)
        utf8::Append(scratch_, utf8::kReplacement);
      else
        scratch_.append(reinterpret_cast<const char*>(p_), r.size);
      p_ += r.size;
    }
  }
}

// p_ is at the backslash.
bool Parser::Escape() {
  if (++p_ == end_) return Eof();
  char c;
  switch (*p_) {
    case '"': c = '"'; break;
    case '\\': c = '\\'; break;
    case '/': c = '/'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'u': {
      ++p_;
      char32_t r;
      if (!Hex4(r)) return false;
      if (r >= 0xD800 && r < 0xE000) {
        // Only a high surrogate followed by a low one makes a pair; anything
        // else is U+FFFD and what follows is read on its own (Go does so).
        char32_t low = 0;
        const Byte* next = p_;
        bool pair = r < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u';
        if (pair) {
          p_ += 2;
          pair = Hex4(low) && low >= 0xDC00 && low < 0xE000;
          error_.clear();
        }
        if (pair) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        } else {
          p_ = next;
          r = utf8::kReplacement;
        }
      }
      utf8::Append(scratch_, r);
      return true;
    }
    default:
      return Bad("in string escape code");
  }
  scratch_.push_back(c);
  ++p_;
  return true;
}

bool Parser::Hex4(char32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return Eof();
    int h = HexValue(*p_);
    if (h < 0) return Bad("in \\u hexadecimal character escape");
    out = (out << 4) | static_cast<char32_t>(h);
  }
  return true;
}

// Validates the number at p_ by the JSON grammar, then converts it.
bool Parser::Number() {
  const Byte* start = p_;
  const Byte* int_end = nullptr;
  bool is_int = true;
  if (!ScanNumber(int_end, is_int)) return false;
  return NumberValue(start, int_end, is_int);
}

// Moves past a number by the JSON grammar; `int_end` ends its integer part.
bool Parser::ScanNumber(const Byte*& int_end, bool& is_int) {
  if (*p_ == '-' && ++p_ == end_) return Eof();
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (++p_ < end_ && IsDigit(*p_)) {
    }
  } else {
    return Bad("in numeric literal");
  }
  int_end = p_;
  is_int = true;
  if (p_ < end_ && *p_ == '.') {
    is_int = false;
    if (++p_ == end_) return Eof();
    if (!IsDigit(*p_)) return Bad("after decimal point in numeric literal");
    while (++p_ < end_ && IsDigit(*p_)) {
    }
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_int = false;
    if (++p_ == end_) return Eof();
    if ((*p_ == '+' || *p_ == '-') && ++p_ == end_) return Eof();
    if (!IsDigit(*p_)) return Bad("in exponent of numeric literal");
    while (++p_ < end_ && IsDigit(*p_)) {
    }
  }
  return true;
}

// Decimal exponent of the first significant digit of a valid JSON number,
// saturated; only its sign matters (it tells an underflow from an overflow).
long MagnitudeOf(std::string_view s) {
  size_t i = s[0] == '-' ? 1 : 0;
  long lead = 0;  // digits before the point, leading zeros dropped
  long frac_zeros = 0;
  bool seen = false;
  for (; i < s.size() && IsDigit(static_cast<Byte>(s[i])); ++i) {
    if (s[i] != '0') seen = true;
    if (seen) ++lead;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(static_cast<Byte>(s[i])); ++i) {
      if (s[i] != '0') seen = true;
      if (!seen) ++frac_zeros;
    }
  }
  long e = 0;
  if (i < s.size()) {
    ++i;  // 'e'
    bool neg = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    for (; i < s.size(); ++i) e = std::min(e * 10 + (s[i] - '0'), 100000L);
    if (neg) e = -e;
  }
  return (lead > 0 ? lead - 1 : -(frac_zeros + 1)) + e;
}

bool Parser::NumberValue(const Byte* start, const Byte* int_end, bool is_int) {
  std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
  if (options_.keep_number_text) {
    values_.Emplace(Value::NumberText(text));
    return true;
  }
  bool negative = *start == '-';
  if (is_int) {
    if (text == "-0") {
      values_.Emplace(-0.0);  // keeps its sign, as Go's float64 does
      return true;
    }
    size_t digits = static_cast<size_t>(int_end - start) - (negative ? 1 : 0);
    if (digits <= 18) {  // cannot overflow
      int64_t v = 0;
      for (const Byte* q = start + (negative ? 1 : 0); q < int_end; ++q) v = v * 10 + (*q - '0');
      values_.Emplace(negative ? -v : v);
      return true;
    }
    int64_t v;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc()) {
      values_.Emplace(v);
      return true;
    }
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (MagnitudeOf(text) >= 0) {
      std::string shown(text.substr(0, 40));
      if (text.size() > 40) shown += "...";
      error_ = "number " + shown + " is out of range at offset " +
               std::to_string(static_cast<size_t>(start - begin_));
      return false;
    }
    d = negative ? -0.0 : 0.0;  // underflow reads as zero, as in Go
  }
  values_.Emplace(d);
  return true;
}

// A skipped number is not converted, but one too large for a double fails a
// whole read, so it fails a pruned one too. Only an exponent or a very long
// integer part can get there.
bool Parser::CheckMagnitude(const Byte* start, bool is_int, const Byte* int_end) {
  bool has_exponent = !is_int && std::find_if(int_end, p_, [](Byte c) { return c == 'e' || c == 'E'; }) != p_;
  if (!has_exponent && int_end - start < 300) return true;
  size_t before = values_.size();
  if (!NumberValue(start, int_end, is_int)) return false;
  if (values_.size() > before) values_.PopList(before);  // drops the converted value
  return true;
}

bool Parser::ScanLiteral(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i, ++p_) {
    if (p_ == end_) return Eof();
    if (*p_ != static_cast<Byte>(word[i])) {
      return Bad("in literal " + std::string(word) + " (expecting " +
                 CharText(static_cast<Byte>(word[i])) + ")");
    }
  }
  return true;
}

bool Parser::Literal(std::string_view word, Value v) {
  if (!ScanLiteral(word)) return false;
  values_.Emplace(std::move(v));
  return true;
}

}  // namespace

Result<std::optional<std::vector<std::string_view>>> Parser::Elements() {
  SkipSpace();
  if (p_ == end_ || *p_ != '[') return std::nullopt;
  // The array's own frame, so that nesting is counted as in a whole read.
  if (!Open(false)) return Failure();
  ++p_;
  SkipSpace();
  std::vector<std::string_view> elements;
  if (p_ < end_ && *p_ == ']') {
    ++p_;
  } else {
    for (;;) {
      const Byte* start = p_;
      if (!SkipValue()) return Failure();
      elements.emplace_back(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      SkipSpace();
      if (p_ == end_) {
        Eof();
        return Failure();
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      if (*p_ != ',') {
        Bad("after array element");
        return Failure();
      }
      ++p_;
      SkipSpace();
    }
  }
  SkipSpace();
  if (p_ != end_) {
    Bad("after top-level value");
    return Failure();
  }
  return elements;
}

Result<std::optional<std::vector<std::string_view>>> JsonListElements(std::string_view text,
                                                                      const JsonReadOptions& options) {
  JsonReadOptions whole = options;
  whole.shape = nullptr;
  auto elements = Parser(text, whole).Elements();
  if (elements) return elements;
  // A malformed document is reported exactly as a whole read reports it.
  auto read = Parser(text, whole).Run();
  return Fail(read ? elements.error() : read.error());
}

Result<Value> ParseJsonConsuming(std::string&& text, const JsonReadOptions& options) {
  std::string taken = std::move(text);
  // A pruned read that fails is read again whole for its exact message, which
  // needs the text: no release then (a pruned document is small anyway).
  if (options.shape != nullptr) return ParseJson(taken, options);
  Parser parser(taken, options);
  parser.ReleaseAsReading();
  return parser.Run();
}

Result<Value> ParseJson(std::string_view text, const JsonReadOptions& options) {
  Result<Value> v = Parser(text, options).Run();
  if (v || options.shape == nullptr) return v;
  // A malformed document is reported exactly as a whole read reports it.
  JsonReadOptions whole = options;
  whole.shape = nullptr;
  return Parser(text, whole).Run();
}

}  // namespace nv::doc
