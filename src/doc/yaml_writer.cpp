// Our block-style YAML writer, in the layout Go's yaml.v2 gives (and so the
// layout people know from Kubernetes tools): two spaces per level, list items
// at the indentation of the key that holds the list, "{}" and "[]" for empty
// containers, keys in natural order. Recursion is bounded by the value's
// depth, which the readers cap at 10,000, and the frames are small.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "doc/json.hpp"
#include "doc/utf8.hpp"
#include "doc/yaml.hpp"
#include "doc/yaml_scalar.hpp"

namespace nv::doc {
namespace {

// libyaml writes keys longer than this in the explicit "? key" form; readers
// refuse plain keys past 1024 characters, so we cannot skip it.
constexpr size_t kMaxSimpleKey = 128;

class YamlWriter {
 public:
  explicit YamlWriter(const YamlWriteOptions& options) : options_(options) {}
  std::string Take() { return std::move(out_); }
  void Top(const Value& v);

 private:
  void MapBody(const Map& m, size_t indent, bool first_inline);
  void ListBody(const List& l, size_t indent, bool first_inline);
  void Key(std::string_view key, size_t indent);
  void AfterKey(const Value& v, size_t indent);
  void AfterDash(const Value& v, size_t indent);
  void Scalar(const Value& v, size_t content_indent);
  void String(std::string_view s, size_t content_indent, bool is_key);
  void Spaces(size_t n) { out_.append(n, ' '); }

  const YamlWriteOptions& options_;
  std::string out_;
};

void YamlWriter::Top(const Value& v) {
  if (v.is_map() && v.size() > 0) return MapBody(v.as_map(), 0, false);
  if (v.is_list() && v.size() > 0) return ListBody(v.as_list(), 0, false);
  Scalar(v, 2);
  out_.push_back('\n');
}

void YamlWriter::MapBody(const Map& m, size_t indent, bool first_inline) {
  std::vector<const Map::Member*> order;
  order.reserve(m.size());
  for (const auto& member : m) order.push_back(&member);
  // Stable and merge-based: safe even if the natural order is not a strict
  // weak order for some odd keys, where std::sort could run off the range.
  if (options_.sort_keys) {
    std::stable_sort(order.begin(), order.end(), [](const Map::Member* a, const Map::Member* b) {
      return NaturalLess(a->key.view(), b->key.view());
    });
  }
  bool first = true;
  for (const Map::Member* member : order) {
    if (!(first && first_inline)) Spaces(indent);
    first = false;
    Key(member->key.view(), indent);
    AfterKey(member->value, indent);
  }
}

void YamlWriter::ListBody(const List& l, size_t indent, bool first_inline) {
  bool first = true;
  for (const Value& item : l) {
    if (!(first && first_inline)) Spaces(indent);
    first = false;
    out_.push_back('-');
    AfterDash(item, indent);
  }
}

void YamlWriter::Key(std::string_view key, size_t indent) {
  if (key.size() <= kMaxSimpleKey && key.find('\n') == std::string_view::npos) {
    String(key, 0, true);
    out_.push_back(':');
    return;
  }
  out_.append("? ");
  String(key, 0, true);
  out_.push_back('\n');
  Spaces(indent);
  out_.push_back(':');
}

// What follows "key:": a scalar on the same line, a list at the key's own
// indentation, a map one level deeper.
void YamlWriter::AfterKey(const Value& v, size_t indent) {
  if (v.is_list() && v.size() > 0) {
    out_.push_back('\n');
    return ListBody(v.as_list(), indent, false);
  }
  if (v.is_map() && v.size() > 0) {
    out_.push_back('\n');
    return MapBody(v.as_map(), indent + 2, false);
  }
  out_.push_back(' ');
  Scalar(v, indent + 2);
  out_.push_back('\n');
}

// What follows "-": everything starts on the dash's line ("- - a", "- k: v").
void YamlWriter::AfterDash(const Value& v, size_t indent) {
  out_.push_back(' ');
  if (v.is_list() && v.size() > 0) return ListBody(v.as_list(), indent + 2, true);
  if (v.is_map() && v.size() > 0) return MapBody(v.as_map(), indent + 2, true);
  Scalar(v, indent + 2);
  out_.push_back('\n');
}

void YamlWriter::Scalar(const Value& v, size_t content_indent) {
  switch (v.kind()) {
    case Kind::Null:
      out_.append("null");
      return;
    case Kind::Bool:
      out_.append(v.as_bool() ? "true" : "false");
      return;
    case Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out_.append(buf, r.ptr);
      return;
    }
    case Kind::Double: {
      // yaml.v2 writes strconv's 'g' form, so a whole double reads back as an
      // integer ("1"); infinities and NaN get YAML's own spellings.
      double d = v.as_double();
      if (std::isnan(d))
        out_.append(".nan");
      else if (std::isinf(d))
        out_.append(d > 0 ? ".inf" : "-.inf");
      else
        AppendShortNumber(out_, d);
      return;
    }
    case Kind::Number:
      out_.append(v.as_string());  // JSON number text is a valid YAML number
      return;
    case Kind::String:
      return String(v.as_string(), content_indent, false);
    case Kind::List:
    case Kind::Map:
      out_.append(v.is_map() ? "{}" : "[]");  // only empty ones get here
      return;
  }
}

void YamlWriter::String(std::string_view s, size_t content_indent, bool is_key) {
  switch (yaml::ChooseStyle(s, is_key)) {
    case yaml::Style::Plain:
      out_.append(s);
      return;
    case yaml::Style::SingleQuoted:
      return yaml::AppendSingleQuoted(out_, s);
    case yaml::Style::DoubleQuoted:
      return yaml::AppendDoubleQuoted(out_, s);
    case yaml::Style::Literal:
      return yaml::AppendLiteral(out_, s, content_indent);
  }
}

// Runes of a key as Go's []rune(s) has them: an invalid byte is one U+FFFD.
std::u32string Runes(std::string_view s) {
  std::u32string out;
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    utf8::Rune r = utf8::Decode(p, end);
    out.push_back(r.value);
    p += r.size;
  }
  return out;
}

bool IsDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

// Go's unicode.IsLetter, exact for ASCII. Beyond ASCII we count everything as
// a letter except the punctuation, symbol, mark and private-use blocks keys
// are likely to meet; full Unicode tables are not worth their size here.
bool IsLetterRune(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  if (r < 0xC0) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (r >= 0x300 && r <= 0x36F) return false;                       // combining marks
  if (r >= 0x2000 && r <= 0x2BFF) return false;                     // punctuation, symbols, arrows
  if (r >= 0x3000 && r <= 0x303F) return r >= 0x3005 && r <= 0x3007;  // CJK punctuation
  if (r >= 0xE000 && r <= 0xF8FF) return false;                     // private use
  if (r >= 0xFE30 && r <= 0xFE4F) return false;
  if (r >= 0xFF00 && r <= 0xFF20) return false;
  if (r >= 0xFF3B && r <= 0xFF40) return false;
  if (r >= 0xFF5B && r <= 0xFF65) return false;
  if (r >= 0xFFF0 && r <= 0xFFFF) return false;
  if (r >= 0x1F000 && r <= 0x1FAFF) return false;                   // emoji and pictographs
  return true;
}

}  // namespace

namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Go yaml's keyList.Less on two rune sequences.
template <class Rune>
bool RunesLess(std::basic_string_view<Rune> a, std::basic_string_view<Rune> b) {
  bool digits = false;  // whether the last equal rune was a digit
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetterRune(a[i]);
    bool bl = IsLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    // Letters sort after other characters, except right after a run of
    // digits, where the shorter number ends first ("a1b" before "a10").
    if (al || bl) return digits ? al : bl;
    // Compare the numbers that start here; Go wraps on overflow, so do we.
    // When this is a '0' inside a number (a non-zero digit earlier in the
    // run), Go seeds both numbers with 1 so the zeros still weigh.
    uint64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigitRune(a[j]);) {
        if (a[j] != '0') {
          an = bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsDigitRune(a[ai]); ++ai) an = an * 10 + static_cast<uint64_t>(a[ai] - '0');
    for (; bi < b.size() && IsDigitRune(b[bi]); ++bi) bn = bn * 10 + static_cast<uint64_t>(b[bi] - '0');
    if (an != bn) return static_cast<int64_t>(an) < static_cast<int64_t>(bn);
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return RunesLess(a, b);  // keys nearly always are
  std::u32string ar = Runes(a);
  std::u32string br = Runes(b);
  return RunesLess(std::u32string_view(ar), std::u32string_view(br));
}

Result<std::string> ToYaml(const Value& v, const YamlWriteOptions& options) {
  YamlWriter w(options);
  w.Top(v);
  return w.Take();
}

}  // namespace nv::doc
