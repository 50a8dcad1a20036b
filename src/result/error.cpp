#include "result/error.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace nv {

struct Error::Node {
  std::string message;
  ErrTag tag = ErrTag::None;
  int status = 0;
  std::optional<Error> cause;
  std::shared_ptr<const ErrorRecord> record;
};

Error Error::New(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::Tagged(ErrTag tag, std::string message, int status) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->tag = tag;
  n->status = status;
  return Error(std::move(n));
}

Error Error::Wrap(std::string context) const {
  auto n = std::make_shared<Node>();
  n->message = std::move(context);
  n->cause = *this;
  return Error(std::move(n));
}

Error Error::WrapTagged(ErrTag tag, std::string context) const {
  auto n = std::make_shared<Node>();
  n->message = std::move(context);
  n->tag = tag;
  n->cause = *this;
  return Error(std::move(n));
}

Error Error::WithRecord(std::string message, std::shared_ptr<const ErrorRecord> record,
                        std::optional<Error> cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->record = std::move(record);
  n->cause = std::move(cause);
  return Error(std::move(n));
}

std::string Error::text() const {
  // A record's text is its own headline form; its cause shows only in verbose reports.
  if (node_->record || !node_->cause) return node_->message;
  return node_->message + ": " + node_->cause->text();
}

const std::string& Error::message() const { return node_->message; }
ErrTag Error::tag() const { return node_->tag; }
int Error::status() const { return node_->status; }

const Error* Error::cause() const { return node_->cause ? &*node_->cause : nullptr; }

const ErrorRecord* Error::record() const { return node_->record.get(); }

const Error* Error::FindTag(ErrTag tag) const {
  for (const Error* e = this; e != nullptr; e = e->cause())
    if (e->tag() == tag) return e;
  return nullptr;
}

namespace {

// Code points Go's strconv.IsPrint calls unprintable beyond ASCII: controls, the
// separators and spaces other than U+0020, format characters (bidi marks, zero-width
// characters, the byte-order mark), private use and non-characters. Shown raw, they
// would hide or reorder text at a terminal or break a log line.
constexpr std::pair<char32_t, char32_t> kUnprintable[] = {
    {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

bool Printable(char32_t r) {
  for (auto [lo, hi] : kUnprintable)
    if (r >= lo && r <= hi) return false;
  // The last two code points of every plane are non-characters.
  return (r & 0xFFFE) != 0xFFFE;
}

void AppendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 15]);
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      AppendHex(out, c, 2);
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Keep printable UTF-8 sequences; escape stray bytes as Go does.
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    char32_t r = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      r = (r << 6) | (cc & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are not UTF-8.
    if (ok) ok = r <= 0x10FFFF && r >= (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u);
    if (ok) ok = r < 0xD800 || r > 0xDFFF;  // surrogates are not UTF-8 either
    if (!ok) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else if (Printable(r)) {
      out.append(s.substr(i, len));
      i += len - 1;
    } else {
      out += r < 0x10000 ? "\\u" : "\\U";
      AppendHex(out, r, r < 0x10000 ? 4 : 8);
      i += len - 1;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace nv
