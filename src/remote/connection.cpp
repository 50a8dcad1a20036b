#include "remote/connection.hpp"

#include <utility>

namespace nv::remote {

namespace {

// The error records: each is an ErrorRecord and the plain struct callers look
// for, so err.Find<HostKeyMismatch>() finds it through a cross-cast.
struct HostKeyMismatchRecord final : ErrorRecord, HostKeyMismatch {
  explicit HostKeyMismatchRecord(HostKeyMismatch r) : HostKeyMismatch(std::move(r)) {}
};
struct ConnectFailureRecord final : ErrorRecord, ConnectFailure {
  explicit ConnectFailureRecord(ConnectFailure r) : ConnectFailure(r) {}
};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One os-release value, unquoted as a shell would: the format allows double
// quotes (in which a backslash escapes $ " ` and itself), single quotes, and
// bare text (in which a backslash escapes any character), in any sequence.
std::string UnquoteValue(std::string_view v) {
  std::string out;
  size_t i = 0;
  while (i < v.size()) {
    char c = v[i];
    if (c == '"') {
      for (++i; i < v.size() && v[i] != '"'; ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
          char next = v[i + 1];
          if (next == '$' || next == '"' || next == '\\' || next == '`') {
            out += next;
            ++i;
            continue;
          }
        }
        out += v[i];
      }
      ++i;  // the closing quote
    } else if (c == '\'') {
      for (++i; i < v.size() && v[i] != '\''; ++i) out += v[i];
      ++i;
    } else if (c == '\\' && i + 1 < v.size()) {
      out += v[i + 1];
      i += 2;
    } else if (c == ' ' || c == '\t') {
      break;  // an unquoted blank ends the value (a trailing comment may follow)
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string OSRelease::String() const {
  if (!pretty_name.empty()) return pretty_name;
  if (id.empty()) return version_id;
  if (version_id.empty()) return id;
  return id + " " + version_id;
}

Error HostKeyMismatchError(HostKeyMismatch record, std::string message, std::optional<Error> cause) {
  return Error::WithRecord(std::move(message), std::make_shared<const HostKeyMismatchRecord>(std::move(record)),
                           std::move(cause));
}

Error ConnectFailureError(ConnectFailure record, std::string message, std::optional<Error> cause) {
  return Error::WithRecord(std::move(message), std::make_shared<const ConnectFailureRecord>(record), std::move(cause));
}

OSRelease ParseOSRelease(std::string_view text) {
  OSRelease os;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    bool valid = true;
    for (char c : key) valid = valid && IsNameChar(c);
    if (!valid) continue;
    os.fields[std::string(key)] = UnquoteValue(line.substr(eq + 1));
  }
  auto field = [&](const char* name) {
    auto it = os.fields.find(name);
    return it == os.fields.end() ? std::string() : it->second;
  };
  os.id = field("ID");
  os.pretty_name = field("PRETTY_NAME");
  os.version_id = field("VERSION_ID");
  std::string like = field("ID_LIKE");
  size_t at = 0;
  while (at < like.size()) {
    size_t space = like.find(' ', at);
    if (space == std::string::npos) space = like.size();
    if (space > at) os.id_like.push_back(like.substr(at, space - at));
    at = space + 1;
  }
  return os;
}

std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace nv::remote
