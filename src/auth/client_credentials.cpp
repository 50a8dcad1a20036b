/*
 * Obtains access tokens by posting a client-credentials grant to the profile's token URL.
 * RefreshToken turns the active profile into a ClientCredentialsSource, wraps it in a reusing
 * source and hands that to TokenHandler. Within the grant, Token picks an authentication style,
 * Attempt sends one request with the body from Form, and DecodeBody reads a 2xx answer. The style
 * memory is the state that grants share: it is consulted before the first request and written
 * after a success.
 */
#include "auth/client_credentials.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "config/http_settings.hpp"
#include "http/escape.hpp"
#include "auth/token_cache.hpp"
#include "doc/base64.hpp"
#include "doc/json.hpp"

namespace nv::auth {

namespace {

// How each (token URL, client id) wants its client authenticated, learnt by
// the first successful grant, so later grants in this process skip the probe.
class AuthStyleMemory {
 public:
  // A template because AuthStyle is private to ClientCredentialsSource and cannot be named here.
  // The map holds a bare int, so Lookup and Remember must be used with the same enum.
  template <class Style>
  std::optional<Style> Lookup(const std::string& url, const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = styles_.find({url, id});
    if (it == styles_.end()) return std::nullopt;
    return static_cast<Style>(it->second);
  }
  template <class Style>
  void Remember(const std::string& url, const std::string& id, Style style) {
    std::lock_guard lock(mu_);
    styles_[{url, id}] = static_cast<int>(style);
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, int> styles_;
};

AuthStyleMemory& StyleMemory() {
  // Built on first use and kept until the process ends, so sources that live for a single call
  // still share what was learnt.
  static AuthStyleMemory memory;
  return memory;
}

// "application/json; charset=utf-8" -> "application/json".
std::string MediaType(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole text. An absent or empty type stays
  // empty, which sends DecodeBody down the JSON path.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  std::string out(type);
  // Media types ignore case, so ASCII capitals are lowered before DecodeBody compares: 'A' (65) +
  // 32 is 'a' (97).
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// A missing member and one of another type both give "", so an access_token of 5 is reported by
// Attempt as missing.
std::string StringMember(const doc::Value& obj, std::string_view name) {
  const doc::Value* v = obj.find(name);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// `expires_in` as a number or a numeric string (both are seen in the wild).
int64_t SecondsMember(const doc::Value& obj, std::string_view name) {
  const doc::Value* v = obj.find(name);
  if (v == nullptr) return 0;
  if (v->is_number()) return v->as_int();
  // The text is parsed as JSON: "90" gives 90, while "soon" does not parse and falls through to 0,
  // meaning no stated lifetime.
  if (v->is_string()) {
    auto n = doc::ParseJson(v->as_string());
    if (n && n->is_number()) return n->as_int();
  }
  return 0;
}

// The lifetime stays relative here; Attempt turns it into an Expiry because it knows when the
// answer arrived.
struct Decoded {
  auth::Token token;
  int64_t expires_in = 0;
};

// A 2xx body: form-encoded for the few servers that answer so, JSON otherwise.
Result<Decoded> DecodeBody(const http::Response& resp) {
  Decoded d;
  std::string media = MediaType(resp.headers.Get("Content-Type"));
  if (media == "application/x-www-form-urlencoded" || media == "text/plain") {
    auto fields = ParseForm(resp.body);
    if (!fields) return Fail("oauth2: cannot parse response: invalid form-encoded body");
    // Unknown names are ignored, and a repeated name keeps the value visited last.
    for (const auto& [name, value] : *fields) {
      if (name == "access_token") d.token.AccessToken = value;
      if (name == "token_type") d.token.TokenType = value;
      if (name == "refresh_token") d.token.RefreshToken = value;
      // atoll gives 0 for text that does not start with a number, which leaves the token without
      // an expiry.
      if (name == "expires_in") d.expires_in = std::atoll(value.c_str());
    }
    return d;
  }
  auto parsed = doc::ParseJson(resp.body);
  if (!parsed) return std::unexpected(parsed.error().Wrap("oauth2: cannot parse json"));
  if (!parsed->is_map()) return Fail("oauth2: cannot parse json: the token response is not an object");
  d.token.AccessToken = StringMember(*parsed, "access_token");
  d.token.TokenType = StringMember(*parsed, "token_type");
  d.token.RefreshToken = StringMember(*parsed, "refresh_token");
  d.expires_in = SecondsMember(*parsed, "expires_in");
  return d;
}

}  // namespace

Result<std::string> ClientCredentialsSource::Form(AuthStyle style) const {
  // The map sorts by name, so the body has a stable field order whatever order the extras arrive
  // in.
  std::map<std::string, std::vector<std::string>> values{{"grant_type", {"client_credentials"}}};
  if (!scopes_.empty()) {
    std::string scope;
    // Scopes travel as one space-separated value: {"openid", "offline_access"} becomes "openid
    // offline_access".
    for (const std::string& s : scopes_) scope += (scope.empty() ? "" : " ") + s;
    values["scope"] = {scope};
  }
  // Extras are grouped by name before the check below; otherwise the second value of a repeated
  // extra would clash with the first. Grouped, both values are sent.
  std::map<std::string, std::vector<std::string>> extra;
  for (const auto& [name, value] : extra_) extra[name].push_back(value);
  for (auto& [name, list] : extra) {
    // Some servers need another grant_type; the scope is ours to send.
    if (name != "grant_type" && values.contains(name)) return Fail("oauth2: cannot overwrite parameter " + Quote(name));
    values[name] = std::move(list);
  }
  // Set after the extras, so the source's own credentials replace extra fields of these names. An
  // empty one is left out.
  if (style == AuthStyle::InParams) {
    if (!client_id_.empty()) values["client_id"] = {client_id_};
    if (!client_secret_.empty()) values["client_secret"] = {client_secret_};
  }
  FormFields fields;
  for (const auto& [name, list] : values)
    for (const std::string& v : list) fields.emplace_back(name, v);
  return EncodeForm(fields);
}

Result<auth::Token> ClientCredentialsSource::Attempt(http::Client& client, AuthStyle style) const {
  auto form = Form(style);
  if (!form) return std::unexpected(form.error());
  http::Request req;
  req.method = "POST";
  req.url = token_url_;
  req.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  if (style == AuthStyle::InHeader) {
    // RFC 6749 2.3.1: both parts are form-encoded before they are joined by ":".
    std::string pair = http::QueryEscape(client_id_) + ":" + http::QueryEscape(client_secret_);
    req.headers.Set("Authorization", "Basic " + doc::Base64Encode(pair));
  }
  req.body = std::move(*form);
  req.has_body = true;
  auto resp = client.Do(req);
  if (!resp) return std::unexpected(resp.error());
  // Read before decoding, since the lifetime counts from the arrival of the answer.
  TimePoint receipt = world_.now();

  bool refused = resp->status < 200 || resp->status > 299;
  auto refusal = [&] {
    return Error::Tagged(ErrTag::TokenRefused,
                         "oauth2: cannot fetch token: " + std::to_string(resp->status) + " " + resp->reason +
                             "\nResponse: " + redactTokenResponse(resp->body),
                         resp->status);
  };
  // Must precede DecodeBody, which assumes a success body; the tag and status let Token decide on
  // a second try.
  if (refused) return std::unexpected(refusal());
  auto decoded = DecodeBody(*resp);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->token.AccessToken.empty()) return Fail("oauth2: server response missing access_token");
  // With expires_in 300 the token expires 300 seconds after receipt. Zero or less leaves Expiry
  // unset.
  if (decoded->expires_in > 0) decoded->token.Expiry = receipt + std::chrono::seconds(decoded->expires_in);
  return std::move(decoded->token);
}

Result<auth::Token> ClientCredentialsSource::Token() {
  auto known = StyleMemory().Lookup<AuthStyle>(token_url_, client_id_);
  AuthStyle style = known.value_or(AuthStyle::InHeader);
  http::Client client(
      [this] { return config::ClientOptionsFromSettings(world_.config, world_.ca_file, "auth server"); });
  auto token = Attempt(client, style);
  // A remembered style gets one request, and its failure is returned as it stands.
  if (known) return token;
  // Servers disagree on client authentication: the RFC prefers Basic, yet some
  // accept only form fields. One more try with the fields settles it, for a
  // server that refused the first (400 or 401); a server that never answered,
  // or stalled, would only be waited on twice.
  auto refused_client = [&] {
    const Error* refusal = token.error().FindTag(ErrTag::TokenRefused);
    return refusal != nullptr && (refusal->status() == 400 || refusal->status() == 401);
  };
  // The second result replaces the first, so when both fail the caller sees the error of the
  // form-field attempt.
  if (!token && refused_client()) {
    style = AuthStyle::InParams;
    token = Attempt(client, style);
  }
  // Here style is the one that just succeeded; a failure stores nothing, so the next grant probes
  // again.
  if (token) StyleMemory().Remember(token_url_, client_id_, style);
  return token;
}

Status ClientCredentialsHandler::OnRequest(const output::Logger& log, http::Request& req) {
  return AuthorizeRequest(*this, log, req);
}

Result<auth::Token> ClientCredentialsHandler::RefreshToken(const output::Logger& log) {
  // Read once, so the id, secret, URL and extra fields all come from the same record.
  Profile profile = profile_();
  auto value = [&](std::string_view key) {
    auto it = profile.find(key);
    return it == profile.end() ? std::string() : it->second;
  };
  std::string id = value("token_id");
  std::string secret = value("token_secret");
  // An absent key and an empty value are both refused here, before the grant is built.
  if (id.empty() || secret.empty()) return Fail("invalid profile");

  std::string url = FillURL(world_, TokenURL, profile);
  ClientCredentialsSource grant(world_, std::move(id), std::move(secret), std::move(url),
                                ExtraFormFields(getParamsFunc, Params, profile), Scopes);
  ReuseTokenSource reuse(grant, std::nullopt, world_.now);
  return TokenHandler(world_, reuse, log);
}

}  // namespace nv::auth
