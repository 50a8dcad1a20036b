// Requests to the OAuth 2.0 token endpoint: the program's own form POST (code
// exchange, refresh grant) and the refresh-token source that falls back to a login.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/token.hpp"

namespace nv::auth {

/// Form fields in the order given.
using FormFields = std::vector<std::pair<std::string, std::string>>;
/// application/x-www-form-urlencoded text of the fields, in the order given.
std::string EncodeForm(const FormFields& fields);

/// Parses application/x-www-form-urlencoded text as Go's url.ParseQuery does:
/// "&"-separated, "+" as space, percent escapes; nullopt for a bad escape or a ";".
std::optional<FormFields> ParseForm(std::string_view form);

/// The extra fields both grants send: `params_func(profile)` when set, then
/// each profile key named in `params` under its own name (replacing a field of that name).
using ProfileRecord = std::map<std::string, std::string, std::less<>>;
using ParamsFunc = std::function<FormFields(const ProfileRecord&)>;
FormFields ExtraFormFields(const ParamsFunc& params_func, const std::vector<std::string>& params,
                           const ProfileRecord& profile);

/// POSTs `form` to `url` on a plain HTTP client (no API middleware, no time limit);
/// logs "Fetching token" and "Got response" at debug level with secrets redacted.
/// A status other than 200 fails with "bad response from token endpoint:\n<body>",
/// the body as redactTokenResponse shows it.
Result<auth::Token> requestToken(const AuthWorld& world, const std::string& url, const std::string& form,
                                 const output::Logger& log);

/// Sensitive values replaced by "REDACTED"; fields sorted by name.
std::string redactForm(std::string_view form);
std::string redactJSON(std::string_view body);
/// A token endpoint's answer as an error or log may show it: tokens and other
/// sensitive members of a JSON object or form-encoded body become "REDACTED";
/// an answer without any comes back as it is, so the endpoint's reasons stay readable.
std::string redactTokenResponse(std::string_view body);

class RefreshTokenSource final : public TokenSource {
 public:
  RefreshTokenSource(const AuthWorld& world, std::string client_id, std::string token_url, FormFields endpoint_params,
                     std::string refresh_token, TokenSource* fallback, const output::Logger& log)
      : world_(world), ClientID(std::move(client_id)), TokenURL(std::move(token_url)),
        EndpointParams(std::move(endpoint_params)), RefreshToken(std::move(refresh_token)),
        fallback_(fallback), log_(log) {}
  Result<auth::Token> Token() override;

 private:
  const AuthWorld& world_;
  // NOLINTBEGIN(readability-identifier-naming): named as the fields of Go's oauth2 package.
  std::string ClientID;
  std::string TokenURL;
  FormFields EndpointParams;
  std::string RefreshToken;
  // NOLINTEND(readability-identifier-naming)
  TokenSource* fallback_;
  const output::Logger& log_;
};

/// URL filling shared by both handlers: {organization_id}, then {auth_server}
/// (the profile's, else the setting `auth_server`).
std::string FillURL(const AuthWorld& world, std::string_view tmpl, const std::map<std::string, std::string, std::less<>>& profile);

}  // namespace nv::auth
