// The program's own requests to the token endpoint (code exchange, refresh
// grant) and the redaction that keeps their secrets out of the debug log.
#include "auth/token_request.hpp"

#include "io/ascii.hpp"

#include <array>
#include <map>

#include "config/http_settings.hpp"
#include "http/escape.hpp"
#include "auth/token_cache.hpp"
#include "doc/json.hpp"
#include "http/client.hpp"

namespace nv::auth {

namespace {

// One list serves both the form and the JSON redactors, so a name added here is hidden in either
// format. The array size has to grow with the list.
constexpr std::array<std::string_view, 7> kSensitive = {
    "access_token", "refresh_token", "id_token", "client_secret", "password", "code", "code_verifier"};

bool Sensitive(std::string_view name) {
  for (std::string_view s : kSensitive)
    if (s == name) return true;
  return false;
}

// Returns -1 for a character that is not a hex digit, which QueryUnescape turns into a refusal of
// the whole text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: for "%4" at i = 0, 2 >= 2 refuses it, while "%41"
      // passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own ++i then steps past the percent sign's place.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}


Error FieldTypeError(std::string_view field, const doc::Value& v, std::string_view want) {
  return Error::New("cannot unmarshal " + std::string(doc::Value::KindName(v.kind())) + " into token response field " +
                    std::string(field) + " of type " + std::string(want));
}

// Members are matched as a JSON decoder fills a struct: names without regard
// to case, each matching member in order, null leaving the field alone.
template <class Apply>
Status ForEachMember(const doc::Map& map, std::string_view field, Apply apply) {
  for (const auto& m : map) {
    // Later matches overwrite earlier ones because the loop does not stop at the first. With
    // "EXPIRES_IN":60 followed by "expires_in":null the result stays 60.
    if (m.value.is_null() || !io::EqualFold(m.key.view(), field)) continue;
    if (auto st = apply(m.value); !st) return st;
  }
  return {};
}

// Leaves `out` untouched when no member matches, so the caller's initial value acts as the
// default. A value of another type is an error, not a conversion.
Status ReadString(const doc::Map& map, std::string_view field, std::string& out) {
  return ForEachMember(map, field, [&](const doc::Value& v) -> Status {
    if (!v.is_string()) return std::unexpected(FieldTypeError(field, v, "string"));
    out = std::string(v.as_string());
    return {};
  });
}

Status ReadSeconds(const doc::Map& map, std::string_view field, int64_t& out) {
  return ForEachMember(map, field, [&](const doc::Value& v) -> Status {
    // A double is accepted only when it equals its own integer value, so 300.0 can pass but 300.5
    // is refused.
    bool integral = v.is_int() || (v.is_double() && v.as_double() == static_cast<double>(v.as_int()));
    if (!integral) return std::unexpected(FieldTypeError(field, v, "integer"));
    out = v.as_int();
    return {};
  });
}

// The JSON body of a token response. An absolute `expiry` wins over
// `expires_in`; with neither the token is due at receipt.
Result<auth::Token> DecodeTokenResponse(std::string_view body, TimePoint receipt) {
  auto parsed = doc::ParseJson(body);
  if (!parsed) return std::unexpected(parsed.error());
  auth::Token token;
  int64_t expires_in = 0;
  std::optional<TimePoint> expiry;
  // A JSON null skips this block and yields a token with empty fields that is due at receipt. Any
  // other value that is not an object is an error.
  if (parsed->is_map()) {
    const doc::Map& map = parsed->as_map();
    for (auto [field, target] :
         {std::pair{"token_type", &token.TokenType}, std::pair{"access_token", &token.AccessToken},
          std::pair{"refresh_token", &token.RefreshToken}}) {
      if (auto st = ReadString(map, field, *target); !st) return std::unexpected(st.error());
    }
    if (auto st = ReadSeconds(map, "expires_in", expires_in); !st) return std::unexpected(st.error());
    std::string expiry_text;
    if (auto st = ReadString(map, "expiry", expiry_text); !st) return std::unexpected(st.error());
    if (!expiry_text.empty()) {
      expiry = ParseExpiry(expiry_text);
      // Go's zero time counts as no expiry at all: if it does not parse, `expiry` stays unset and
      // `expires_in` decides. Any other text that does not parse fails the whole response.
      if (!expiry && expiry_text != "0001-01-01T00:00:00Z")
        return Fail("cannot parse expiry " + Quote(expiry_text) + " as an RFC 3339 time");
    }
  } else if (!parsed->is_null()) {
    return Fail("cannot unmarshal " + std::string(doc::Value::KindName(parsed->kind())) + " into a token response");
  }
  token.Expiry = expiry ? *expiry : receipt + std::chrono::seconds(expires_in);
  return token;
}

}  // namespace

std::string EncodeForm(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Testing `out` is enough to place the separator, since each field writes at least its "=",
    // even with an empty name and value.
    if (!out.empty()) out += '&';
    out += http::QueryEscape(name);
    out += '=';
    out += http::QueryEscape(value);
  }
  return out;
}

std::optional<FormFields> ParseForm(std::string_view form) {
  FormFields fields;
  while (!form.empty()) {
    size_t amp = form.find('&');
    std::string_view pair = form.substr(0, amp);
    // Without another "&", substr above has already taken the whole rest, and the empty view ends
    // the loop.
    form = amp == std::string_view::npos ? std::string_view() : form.substr(amp + 1);
    // Old servers split on ";" too; that ambiguity has been used to smuggle fields, so it is refused.
    if (pair.find(';') != std::string_view::npos) return std::nullopt;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Splitting comes before unescaping, so an escaped "&" or "=" stays part of its name or value:
    // "a+b=x%26y%3Dz" gives "a b" and "x&y=z". A pair without "=" is a name with an empty value.
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

FormFields ExtraFormFields(const ParamsFunc& params_func, const std::vector<std::string>& params,
                           const ProfileRecord& profile) {
  // An empty std::function throws when called, hence the test before the call.
  FormFields fields = params_func ? params_func(profile) : FormFields{};
  for (const std::string& name : params) {
    auto it = profile.find(name);
    // A key the profile lacks is still sent, with an empty value.
    std::string value = it == profile.end() ? std::string() : it->second;
    // Drops each earlier field of this name before appending, so the replacement moves to the end
    // and a name listed twice in `params` is still sent once.
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    fields.emplace_back(name, std::move(value));
  }
  return fields;
}

std::string redactForm(std::string_view form) {
  auto fields = ParseForm(form);
  // Text that cannot be split into fields cannot be redacted field by field, so none of it is
  // shown.
  if (!fields) return "REDACTED";
  std::map<std::string, std::vector<std::string>> sorted;
  // The map sorts by name, while repeated names keep their values in the order they came:
  // "b=2&a=1&a=0" becomes "a=1&a=0&b=2".
  for (auto& [name, value] : *fields) sorted[name].push_back(std::move(value));
  std::string out;
  for (auto& [name, values] : sorted) {
    // The whole list of values is replaced, so two refresh_token fields come out as a single
    // REDACTED.
    if (Sensitive(name)) values = {"REDACTED"};
    for (const std::string& value : values) {
      if (!out.empty()) out += '&';
      out += http::QueryEscape(name);
      out += '=';
      out += http::QueryEscape(value);
    }
  }
  return out;
}

std::string redactJSON(std::string_view body) {
  auto parsed = doc::ParseJson(body);
  if (!parsed || !parsed->is_map()) return "REDACTED";
  // Looks at top-level members only. A sensitive member is replaced whatever its type, so an
  // object under "code" becomes the string too.
  for (auto& m : parsed->as_map()) {
    if (Sensitive(m.key.view())) m.value = doc::Value("REDACTED");
  }
  doc::JsonWriteOptions options;
  options.sort_keys = true;
  options.escape_html = true;  // as Go's json.Marshal writes it
  auto text = doc::ToJson(*parsed, options);
  return text ? *text : "REDACTED";
}

std::string redactTokenResponse(std::string_view body) {
  // JSON is tried first because the form parser accepts nearly any text: it would read
  // {"id_token":"i"} as one field whose name is the entire text, and find nothing sensitive.
  if (auto parsed = doc::ParseJson(body)) {
    if (!parsed->is_map()) return std::string(body);
    for (const auto& m : parsed->as_map())
      if (Sensitive(m.key.view())) return redactJSON(body);
    return std::string(body);
  }
  if (auto fields = ParseForm(body))
    for (const auto& field : *fields)
      if (Sensitive(field.first)) return redactForm(body);
  return std::string(body);
}

Result<auth::Token> requestToken(const AuthWorld& world, const std::string& url, const std::string& form,
                                 const output::Logger& log) {
  // The level is checked first so that the form is not parsed and rebuilt for a log line nobody
  // will see.
  if (log.Enabled(output::Level::Debug))
    log.Debug().Str("url", url).Str("payload", redactForm(form)).Msg("Fetching token");

  // Not the API client: its middleware would put our own bearer token on the
  // token request and log the unredacted form.
  http::Client client([&world] { return config::ClientOptionsFromSettings(world.config, world.ca_file, "auth server"); });
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  req.body = form;
  req.has_body = true;
  auto resp = client.Do(req);
  // A transport failure is passed on unchanged, so callers can still classify it as a network
  // error.
  if (!resp) return std::unexpected(resp.error());
  // Taken as soon as the answer is in, before logging and decoding, because `expires_in` is
  // counted from this moment.
  TimePoint receipt = world.now();

  if (log.Enabled(output::Level::Debug))
    log.Debug().Str("url", url).Str("body", redactJSON(resp->body)).Msg("Got response");
  // Whatever the status, the answer may hold tokens: the failure (logged and
  // shown) carries them redacted.
  if (resp->status != 200) return Fail("bad response from token endpoint:\n" + redactTokenResponse(resp->body));
  return DecodeTokenResponse(resp->body, receipt);
}

// Tries the refresh grant first and asks `fallback_` when there is no refresh token or the grant
// fails for whatever reason: transport, status or an answer that cannot be decoded. The grant's
// error is only logged; the caller sees the fallback's result.
Result<auth::Token> RefreshTokenSource::Token() {
  if (!RefreshToken.empty()) {
    log_.Debug().Msg("Trying refresh token to get a new access token");
    std::string form =
        EncodeForm({{"client_id", ClientID}, {"grant_type", "refresh_token"}, {"refresh_token", RefreshToken}});
    auto token = requestToken(world_, TokenURL, form, log_);
    if (token) return token;
    log_.Debug().Err(token.error()).Msg("Refresh token failed, falling back to login");
  }
  if (fallback_ == nullptr) return Fail("no way to log in: the refresh token is missing or was refused");
  return fallback_->Token();
}

std::string FillURL(const AuthWorld& world, std::string_view tmpl,
                    const std::map<std::string, std::string, std::less<>>& profile) {
  auto value = [&](std::string_view key) {
    auto it = profile.find(key);
    return it == profile.end() ? std::string() : it->second;
  };
  auto replace_all = [](std::string s, std::string_view from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder cannot loop forever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  std::string url = replace_all(std::string(tmpl), "{organization_id}", value("organization_id"));
  std::string server = value("auth_server");
  // An empty auth_server in the profile counts as missing and gives way to the setting.
  if (server.empty()) server = world.config->GetString("auth_server");
  return replace_all(std::move(url), "{auth_server}", server);
}

}  // namespace nv::auth
