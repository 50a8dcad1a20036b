// Our JSON writer: Go's encoding/json forms (MarshalIndent layout, sorted or
// kept key order, HTML escaping on or off), written without recursion so that
// a 10,000-level document cannot exhaust the stack, and handed to a Sink in
// chunks so that a huge answer is never held twice.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "doc/json.hpp"
#include "doc/number_format.hpp"
#include "doc/swar.hpp"
#include "doc/utf8.hpp"

namespace nv::doc {
namespace {

using Byte = unsigned char;

constexpr size_t kChunk = 64 * 1024;

// Bytes a JSON string cannot carry as they are (control characters, '"', '\',
// and every non-ASCII byte, which needs a UTF-8 check); `html` adds <, >, &.
struct EscapeTable {
  bool needs[256] = {};
  constexpr explicit EscapeTable(bool html) {
    for (int c = 0; c < 0x20; ++c) needs[c] = true;
    for (int c = 0x80; c < 0x100; ++c) needs[c] = true;
    needs['"'] = needs['\\'] = true;
    if (html) needs['<'] = needs['>'] = needs['&'] = true;
  }
};
constexpr EscapeTable kPlainEscapes(false);
constexpr EscapeTable kHtmlEscapes(true);

// Output with a raw cursor into a string: std::string::append costs tens of
// instructions per call, and the indented form makes several per value.
class Buffer {
 public:
  /// Writes after the current content of `s`; Finish() trims `s` to what was written.
  explicit Buffer(std::string& s) : s_(s) {
    size_t used = s.size();
    Resize(used + 256);
    cur_ = s_.data() + used;
  }
  /// Room for n more bytes at the returned position; Commit the new end.
  char* Reserve(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) Grow(n);
    return cur_;
  }
  void Commit(char* end) { cur_ = end; }
  void Put(char c) {
    *Reserve(1) = c;
    ++cur_;
  }
  void Put(const char* p, size_t n) {
    std::memcpy(Reserve(n), p, n);
    cur_ += n;
  }
  void Put(std::string_view t) { Put(t.data(), t.size()); }
  size_t size() const { return static_cast<size_t>(cur_ - s_.data()); }
  std::string_view View() const { return {s_.data(), size()}; }
  void Clear() { cur_ = s_.data(); }
  void Finish() { s_.resize(size()); }

 private:
  [[gnu::noinline]] void Grow(size_t n) {  // rare: keeps Reserve small enough to inline
    size_t used = size();
    Resize(std::max(s_.size() * 2, used + n + 256));
    cur_ = s_.data() + used;
  }
  void Resize(size_t n) {
    // Bytes past the cursor are never read, so they need no zeroing.
    s_.resize_and_overwrite(n, [](char*, size_t m) { return m; });
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

void PutEscape(Buffer& out, Byte c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': return out.Put("\\\"", 2);
    case '\\': return out.Put("\\\\", 2);
    case '\b': return out.Put("\\b", 2);
    case '\f': return out.Put("\\f", 2);
    case '\n': return out.Put("\\n", 2);
    case '\r': return out.Put("\\r", 2);
    case '\t': return out.Put("\\t", 2);
    default: {
      char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      return out.Put(e, sizeof e);
    }
  }
}

void PutString(Buffer& out, std::string_view s, bool escape_html) {
  const bool* needs = escape_html ? kHtmlEscapes.needs : kPlainEscapes.needs;
  auto* p = reinterpret_cast<const Byte*>(s.data());
  auto* end = p + s.size();
  auto* run = p;  // start of bytes not yet copied
  auto flush = [&] { out.Put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)); };
  out.Put('"');
  for (;;) {
    p = swar::SkipPlain(p, end, escape_html);
    while (p < end && !needs[*p]) ++p;
    if (p == end) break;
    Byte c = *p;
    if (c < 0x80) {
      flush();
      PutEscape(out, c);
      run = ++p;
      continue;
    }
    utf8::Rune r = utf8::Decode(p, end);
    // Go writes invalid bytes as U+FFFD, and the JavaScript line terminators
    // U+2028/U+2029 escaped so that the output is safe inside a script.
    if (r.size > 1 && r.value != 0x2028 && r.value != 0x2029) {
      p += r.size;
      continue;
    }
    flush();
    out.Put(r.size == 1 ? "\\ufffd" : r.value == 0x2028 ? "\\u2028" : "\\u2029", 6);
    run = p += r.size;
  }
  flush();
  out.Put('"');
}

std::string NonFiniteText(double d) {
  std::string s;
  AppendShortNumber(s, d);  // Go's spelling: NaN, +Inf, -Inf
  return s;
}

class Writer {
 public:
  Writer(Buffer& out, Sink* sink, const JsonWriteOptions& options)
      : out_(out), sink_(sink), options_(options) {}

  Status Write(const Value& root);

 private:
  struct Frame {
    const Value* items;          // a list's elements
    const Map::Member* members;  // a map's members
    size_t next;                 // index of the next child to write
    size_t size;                 // number of children
    size_t order_begin;          // this map's members on order_ (sorted maps)
  };
  // The sorted order of the last map written at one depth. The records of a
  // big answer share their shape, so this spares sorting each one's keys.
  struct Shape {
    std::vector<std::string_view> keys;  // in the map's own order
    std::vector<uint32_t> sorted;        // indexes into keys, in output order
  };

  bool Scalar(const Value& v);
  void Newline(size_t depth);
  void Flush() {
    if (sink_ != nullptr && out_.size() >= kChunk) {
      sink_->Write(out_.View());
      out_.Clear();
    }
  }
  void Push(const Value& v);
  void PushSortedOrder(const Map::Member* members, size_t n);

  Buffer& out_;
  Sink* sink_;
  const JsonWriteOptions& options_;
  std::vector<Frame> frames_;
  std::vector<const Map::Member*> order_;  // sorted members of the open maps
  std::vector<Shape> shapes_;              // by depth
  std::string newline_;                    // "\n" and enough spaces for the deepest line so far
  std::string error_;
};

Status Writer::Write(const Value& root) {
  if (!Scalar(root)) return Fail(std::move(error_));
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    bool is_map = f.members != nullptr;
    if (f.next == f.size) {
      if (is_map) order_.resize(f.order_begin);
      frames_.pop_back();
      if (options_.indent > 0) Newline(frames_.size() + options_.depth);
      out_.Put(is_map ? '}' : ']');
      Flush();
      continue;
    }
    if (f.next > 0) out_.Put(',');
    if (options_.indent > 0) Newline(frames_.size() + options_.depth);
    const Value* child;
    if (is_map) {
      const Map::Member& m = options_.sort_keys ? *order_[f.order_begin + f.next] : f.members[f.next];
      PutString(out_, m.key.view(), options_.escape_html);
      out_.Put(':');
      if (options_.indent > 0) out_.Put(' ');
      child = &m.value;
    } else {
      child = &f.items[f.next];
    }
    ++f.next;  // f is not used below: Scalar may push a frame and move it
    if (!Scalar(*child)) return Fail(std::move(error_));
    Flush();
  }
  return {};
}

// Writes a scalar or an empty container; opens a frame for any other container.
bool Writer::Scalar(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out_.Put("null", 4);
      break;
    case Kind::Bool:
      out_.Put(v.as_bool() ? std::string_view("true") : std::string_view("false"));
      break;
    case Kind::Int: {
      char* p = out_.Reserve(24);
      out_.Commit(std::to_chars(p, p + 24, v.as_int()).ptr);
      break;
    }
    case Kind::Double: {
      double d = v.as_double();
      if (!std::isfinite(d)) {
        error_ = "json: unsupported value: " + NonFiniteText(d);
        return false;
      }
      out_.Commit(WriteJsonNumber(out_.Reserve(kMaxNumberText), d));
      break;
    }
    case Kind::Number:
      out_.Put(v.as_string());
      break;
    case Kind::String:
      PutString(out_, v.as_string(), options_.escape_html);
      break;
    case Kind::List:
    case Kind::Map:
      if (v.size() == 0) {
        out_.Put(v.is_map() ? "{}" : "[]", 2);
        break;
      }
      out_.Put(v.is_map() ? '{' : '[');
      Push(v);
      break;
  }
  return true;
}

void Writer::Push(const Value& v) {
  Frame f{nullptr, nullptr, 0, v.size(), order_.size()};
  if (v.is_map()) {
    f.members = &*v.as_map().begin();
    if (options_.sort_keys) PushSortedOrder(f.members, f.size);
  } else {
    f.items = v.as_list().data();
  }
  frames_.push_back(f);
}

void Writer::PushSortedOrder(const Map::Member* members, size_t n) {
  size_t depth = frames_.size();
  if (shapes_.size() <= depth) shapes_.resize(depth + 1);
  Shape& shape = shapes_[depth];
  bool same = shape.keys.size() == n;
  for (size_t i = 0; same && i < n; ++i) same = shape.keys[i] == members[i].key.view();
  if (!same) {
    shape.keys.clear();
    shape.sorted.clear();
    for (size_t i = 0; i < n; ++i) {
      shape.keys.push_back(members[i].key.view());
      shape.sorted.push_back(static_cast<uint32_t>(i));
    }
    // Equal keys (only Map::append can make them) keep insertion order.
    const auto& keys = shape.keys;
    std::sort(shape.sorted.begin(), shape.sorted.end(), [&keys](uint32_t a, uint32_t b) {
      int c = keys[a].compare(keys[b]);
      return c < 0 || (c == 0 && a < b);
    });
  }
  for (uint32_t i : shape.sorted) order_.push_back(&members[i]);
}

void Writer::Newline(size_t depth) {
  size_t n = 1 + depth * static_cast<size_t>(options_.indent);
  if (newline_.size() < n) {
    newline_.assign("\n");
    newline_.append(std::max(n, 64 * static_cast<size_t>(options_.indent)) - 1, ' ');
  }
  out_.Put(newline_.data(), n);
}

// Finds a value JSON cannot hold before anything reaches a sink, which cannot
// take back what it was given.
const Value* FindNonFinite(const Value& root) {
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->is_double() && !std::isfinite(v->as_double())) return v;
    if (v->is_list())
      for (const Value& c : v->as_list()) pending.push_back(&c);
    else if (v->is_map())
      for (const auto& m : v->as_map()) pending.push_back(&m.value);
  }
  return nullptr;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s, bool escape_html) {
  Buffer b(out);
  PutString(b, s, escape_html);
  b.Finish();
}

Status WriteJson(const Value& v, std::string& out, const JsonWriteOptions& options) {
  size_t before = out.size();
  Buffer b(out);
  Status s = Writer(b, nullptr, options).Write(v);
  b.Finish();
  if (!s) out.resize(before);  // nothing half-written stays behind
  return s;
}

Status WriteJson(const Value& v, Sink& sink, const JsonWriteOptions& options) {
  if (const Value* bad = FindNonFinite(v))
    return Fail("json: unsupported value: " + NonFiniteText(bad->as_double()));
  std::string chunk;
  chunk.reserve(kChunk + 4096);
  Buffer b(chunk);
  Status s = Writer(b, &sink, options).Write(v);
  if (s && b.size() > 0) sink.Write(b.View());
  return s;
}

Result<std::string> ToJson(const Value& v, const JsonWriteOptions& options) {
  std::string out;
  Status s = WriteJson(v, out, options);
  if (!s) return std::unexpected(s.error());
  return out;
}

}  // namespace nv::doc
