#include "result/error.hpp"

#include <optional>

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

std::string Quote(std::string_view s) {
  static const char* kHex = "0123456789abcdef";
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
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Keep valid UTF-8 sequences; escape stray bytes as Go does.
      size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      bool ok = len != 0 && i + len <= s.size();
      for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(s.substr(i, len));
        i += len - 1;
      } else {
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace nv
