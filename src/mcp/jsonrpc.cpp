#include "mcp/jsonrpc.hpp"

#include "doc/json.hpp"

namespace nv::mcp {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsJsonSpace(s[i])) ++i;
  return i;
}

// End of the string literal starting at s[i] (the opening quote).
size_t SkipString(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// End of the value starting at s[i]. Only ever run on text the parser has
// accepted, so it counts brackets instead of checking grammar, and it keeps
// no stack: a value nested 10,000 deep costs nothing extra.
size_t SkipValue(std::string_view s, size_t i) {
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsJsonSpace(s[i])) ++i;
    return i;
  }
  size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = SkipString(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return i;
}

// The member name of a key literal; escapes are rare, so only then is the parser asked.
std::string KeyText(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
  auto decoded = doc::ParseJson(literal);
  return decoded ? std::string(decoded->as_string()) : std::string();
}

struct Spans {
  std::optional<std::string_view> id, params;
};

// The text of the top-level members "id" and "params" of an object the parser
// has accepted; a repeated name takes its last value, as the parser does.
Spans MemberSpans(std::string_view obj) {
  Spans spans;
  size_t i = SkipSpace(obj, 0) + 1;  // past '{'
  for (;;) {
    i = SkipSpace(obj, i);
    if (i >= obj.size() || obj[i] == '}') return spans;
    size_t key_end = SkipString(obj, i);
    std::string key = KeyText(obj.substr(i, key_end - i));
    i = SkipSpace(obj, SkipSpace(obj, key_end) + 1);  // past ':'
    size_t value_end = SkipValue(obj, i);
    std::string_view value = obj.substr(i, value_end - i);
    if (key == "id") spans.id = value;
    if (key == "params") spans.params = value;
    i = SkipSpace(obj, value_end);
    if (i < obj.size() && obj[i] == ',') ++i;
  }
}

// A string member read as Go reads it into a string field: null leaves it empty.
std::optional<std::string> StringMember(const doc::Value& obj, std::string_view key) {
  const doc::Value* v = obj.find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

void AppendMember(std::string& out, std::string_view key, std::string_view raw_value) {
  if (out.size() > 1) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
  out.append(raw_value);
}

std::string StringLiteral(std::string_view s) {
  std::string out;
  doc::AppendJsonString(out, s, /*escape_html=*/true);
  return out;
}

}  // namespace

RawJson RawJson::String(std::string_view s) { return RawJson{StringLiteral(s)}; }

std::string CompactJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!in_string) {
      if (IsJsonSpace(c)) continue;
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    if (c == '\\') {
      out.push_back(c);
      if (i + 1 < json.size()) out.push_back(json[++i]);
    } else if (c == '"') {
      in_string = false;
      out.push_back(c);
    } else if (c == '<' || c == '>' || c == '&') {
      out.append("\\u00");
      out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in JavaScript; Go escapes them for that reason.
      out.append(json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<JSONRPCRequest, DecodeFailure> DecodeRequest(std::string_view line) {
  doc::JsonReadOptions options;
  options.keep_number_text = true;
  auto doc = doc::ParseJson(line, options);
  if (!doc) return std::unexpected(DecodeFailure{kParseError, doc.error().text()});
  if (!doc->is_map())
    return std::unexpected(DecodeFailure{kInvalidRequest, "the message is a JSON " +
                                                              std::string(doc::Value::KindName(doc->kind())) +
                                                              ", not an object"});
  JSONRPCRequest req;
  for (auto [key, field] : {std::pair{"jsonrpc", &req.JSONRPC}, std::pair{"method", &req.Method}}) {
    auto text = StringMember(*doc, key);
    if (!text)
      return std::unexpected(DecodeFailure{kInvalidRequest, std::string("member \"") + key + "\" is not a string"});
    *field = std::move(*text);
  }
  Spans spans = MemberSpans(line);
  if (spans.id && *spans.id != "null") req.ID = RawJson{CompactJson(*spans.id)};
  if (spans.params) req.Params = RawJson{CompactJson(*spans.params)};
  return req;
}

std::string EncodeRequest(const JSONRPCRequest& req) {
  std::string out = "{";
  AppendMember(out, "jsonrpc", StringLiteral(req.JSONRPC));
  if (req.ID) AppendMember(out, "id", req.ID->text);
  AppendMember(out, "method", StringLiteral(req.Method));
  if (req.Params) AppendMember(out, "params", req.Params->text);
  out.push_back('}');
  return out;
}

std::string EncodeResponse(const JSONRPCResponse& resp) {
  std::string out = "{";
  AppendMember(out, "jsonrpc", StringLiteral(resp.JSONRPC));
  if (resp.ID) AppendMember(out, "id", resp.ID->text);
  if (resp.Result) AppendMember(out, "result", resp.Result->text);
  if (resp.Error) {
    std::string err = "{";
    AppendMember(err, "code", std::to_string(resp.Error->Code));
    AppendMember(err, "message", StringLiteral(resp.Error->Message));
    if (resp.Error->Data) AppendMember(err, "data", resp.Error->Data->text);
    err.push_back('}');
    AppendMember(out, "error", err);
  }
  out.push_back('}');
  return out;
}

}  // namespace nv::mcp
