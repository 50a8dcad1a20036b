#include "api/secrets.hpp"

#include <utility>
#include <vector>

#include "doc/json.hpp"

namespace nv::api {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII lower-casing is enough: no non-ASCII letter lower-cases to one of the
// letters of "secret" or "password".
bool ContainsLower(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && Lower(haystack[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// The copy, and whether anything was hidden (callers keep the original text then).
std::pair<doc::Value, bool> Hide(const doc::Value& v) {
  struct Step {
    const doc::Value* from;
    doc::Value* to;
  };
  doc::Value out;
  bool hidden = false;
  std::vector<Step> todo{{&v, &out}};
  while (!todo.empty()) {
    Step step = todo.back();
    todo.pop_back();
    if (step.from->is_map()) {
      const doc::Map& from = step.from->as_map();
      doc::Map to;
      to.reserve(from.size());
      for (const auto& m : from) {
        bool secret = IsSecretKey(m.key);
        hidden |= secret;
        to.append(m.key, secret ? doc::Value(kHidden) : doc::Value());
      }
      // The new map lives on the heap and is not resized again, so the member
      // addresses taken below stay valid while the stack is worked off.
      *step.to = doc::Value(std::move(to));
      auto out_member = step.to->as_map().begin();
      for (const auto& m : from) {
        if (!IsSecretKey(m.key)) todo.push_back({&m.value, &out_member->value});
        ++out_member;
      }
    } else if (step.from->is_list()) {
      const doc::List& from = step.from->as_list();
      *step.to = doc::Value(doc::List(from.size()));
      doc::List& to = step.to->as_list();
      for (size_t i = 0; i < from.size(); ++i) todo.push_back({&from[i], &to[i]});
    } else {
      *step.to = *step.from;  // a scalar: copying it does not recurse
    }
  }
  return {std::move(out), hidden};
}

std::string_view TrimSpace(std::string_view s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Brackets outside strings; enough to tell "too deep to parse" from "not JSON".
bool NestedDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool IsSecretKey(std::string_view key) { return ContainsLower(key, "secret") || ContainsLower(key, "password"); }

doc::Value HideSecretMembers(const doc::Value& v) { return Hide(v).first; }

std::string HideSecretsInJsonText(std::string_view body) {
  std::string_view trimmed = TrimSpace(body);
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return std::string(body);
  doc::JsonReadOptions read;
  read.keep_number_text = true;  // the log shows 1.50 as 1.50
  auto parsed = doc::ParseJson(trimmed, read);
  if (!parsed) {
    // Deeper than the reader goes: it may hold a secret we cannot find.
    if (NestedDeeperThan(trimmed, read.max_depth))
      return "(JSON body nested deeper than " + std::to_string(read.max_depth) + " levels not shown)";
    return std::string(body);
  }
  auto [shown, hidden] = Hide(*parsed);
  if (!hidden) return std::string(body);
  doc::JsonWriteOptions write;
  write.sort_keys = false;
  write.indent = trimmed.find('\n') != std::string_view::npos ? 2 : 0;
  auto text = doc::ToJson(shown, write);
  // Only NaN or infinity fail to encode, and the reader never makes them.
  return text ? *text : std::string(kHidden);
}

namespace {

// The boundary parameter of a multipart content type, unquoted; "" when absent.
std::string_view FormBoundary(std::string_view content_type) {
  std::string lowered(content_type);
  for (char& c : lowered) c = Lower(c);
  size_t at = lowered.find("boundary=");
  if (at == std::string::npos) return {};
  std::string_view b = content_type.substr(at + 9);
  b = b.substr(0, b.find(';'));
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

}  // namespace

std::string HideSecretsInForm(std::string_view body, std::string_view content_type) {
  constexpr std::string_view kNotShown = "(form not shown: its parts could not be found)";
  std::string_view boundary = FormBoundary(content_type);
  if (boundary.empty()) return std::string(kNotShown);
  // Every delimiter but the first follows a line break; with one put in front,
  // all of them read alike.
  const std::string delimiter = "\r\n--" + std::string(boundary);
  const std::string padded = "\r\n" + std::string(body);
  std::string_view text = padded;
  if (!text.starts_with(delimiter)) return std::string(kNotShown);
  std::string out;
  size_t at = 0;
  while (true) {
    size_t line_end = text.find("\r\n", at + delimiter.size());
    std::string_view rest = text.substr(at + delimiter.size());
    if (rest.starts_with("--")) {  // the closing delimiter: the rest is as written
      out.append(text.substr(at));
      break;
    }
    size_t next = text.find(delimiter, at + delimiter.size());
    size_t headers_end = line_end == std::string_view::npos ? line_end : text.find("\r\n\r\n", line_end);
    if (next == std::string_view::npos || headers_end == std::string_view::npos || headers_end > next)
      return std::string(kNotShown);
    size_t content_start = headers_end + 4;
    out.append(text.substr(at, content_start - at));
    out.append(HideSecretsInJsonText(text.substr(content_start, next - content_start)));
    at = next;
  }
  return out.substr(2);
}

}  // namespace nv::api
