// What every fuzz target shares: a check that names the property it found
// broken and stops (libFuzzer then saves the input), a way to cut one input
// into parts, and a comparison of documents that holds across writers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/json.hpp"
#include "doc/utf8.hpp"
#include "doc/value.hpp"

/// Stops the run when `cond` is false, printing the condition and `detail` (a string).
#define FUZZ_CHECK(cond, detail)                                                                        \
  do {                                                                                                  \
    if (!(cond)) {                                                                                      \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond);             \
      std::string fuzz_detail_ = (detail);                                                              \
      if (!fuzz_detail_.empty()) std::fprintf(stderr, "  %s\n", fuzz_detail_.c_str());                  \
      std::abort();                                                                                     \
    }                                                                                                   \
  } while (0)

namespace nv::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The text before the first line feed and the text after it (everything and
/// nothing when there is none): how targets that need two inputs (a query and
/// a document, a flag tree choice and words) read one.
inline std::pair<std::string_view, std::string_view> SplitFirstLine(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return {text, {}};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

/// `text` cut at every `sep`: a fuzzed command line, one word per part.
inline std::vector<std::string> SplitWords(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

/// Compact JSON with sorted keys, for messages and for exact comparisons;
/// values JSON cannot hold are named rather than written.
inline std::string Show(const doc::Value& v) {
  auto text = doc::ToJson(v);
  if (!text) return "<not JSON: " + text.error().text() + ">";
  constexpr size_t kMax = 2000;
  return text->size() > kMax ? text->substr(0, kMax) + "..." : *text;
}

/// `s` with each byte that is not valid UTF-8 replaced by U+FFFD, as our
/// writers (like Go's) write text: a string read from outside with such bytes
/// comes back so, by design.
inline std::string Coerced(std::string_view s) {
  if (doc::utf8::Valid(s)) return std::string(s);
  std::string out;
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* end = p + s.size();
  while (p < end) {
    doc::utf8::Rune r = doc::utf8::Decode(p, end);
    doc::utf8::Append(out, r.value);
    p += r.size;
  }
  return out;
}

/// The member of map `m` whose key is `key` once both are coerced to UTF-8.
inline const doc::Value* FindCoerced(const doc::Value& m, std::string_view key) {
  if (const doc::Value* exact = m.find(key)) return exact;
  if (!m.is_map()) return nullptr;
  std::string want = Coerced(key);
  for (const auto& member : m.as_map())
    if (Coerced(member.key.view()) == want) return &member.value;
  return nullptr;
}

/// Deep equality as a reader sees it: numbers by value (NaN equal to NaN, as
/// a written ".nan" reads back as one), maps ignoring member order, text
/// compared once coerced to UTF-8. Walks with its own stack: documents may
/// nest 10,000 deep.
inline bool SameDoc(const doc::Value& a, const doc::Value& b) {
  std::vector<std::pair<const doc::Value*, const doc::Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->is_number() && y->is_number()) {
      double dx = x->as_double(), dy = y->as_double();
      if (std::isnan(dx) && std::isnan(dy)) continue;
      if (!(*x == *y)) return false;
      continue;
    }
    if (x->kind() != y->kind()) return false;
    if (x->is_list()) {
      const auto& lx = x->as_list();
      const auto& ly = y->as_list();
      if (lx.size() != ly.size()) return false;
      for (size_t i = 0; i < lx.size(); ++i) todo.emplace_back(&lx[i], &ly[i]);
    } else if (x->is_map()) {
      if (x->size() != y->size()) return false;
      for (const auto& m : x->as_map()) {
        const doc::Value* other = FindCoerced(*y, m.key.view());
        if (other == nullptr) return false;
        todo.emplace_back(&m.value, other);
      }
    } else if (x->is_string()) {
      if (x->as_string() != y->as_string() && Coerced(x->as_string()) != Coerced(y->as_string())) return false;
    } else if (!(*x == *y)) {
      return false;
    }
  }
  return true;
}

/// Whether `pred` holds for the name of any map member anywhere in `v`.
/// Walks with its own stack: documents may nest 10,000 deep.
template <class Pred>
bool AnyMemberName(const doc::Value& v, Pred pred) {
  std::vector<const doc::Value*> todo{&v};
  while (!todo.empty()) {
    const doc::Value* x = todo.back();
    todo.pop_back();
    if (x->is_list()) {
      for (const auto& e : x->as_list()) todo.push_back(&e);
    } else if (x->is_map()) {
      for (const auto& m : x->as_map()) {
        if (pred(m.key.view())) return true;
        todo.push_back(&m.value);
      }
    }
  }
  return false;
}

}  // namespace nv::fuzz
