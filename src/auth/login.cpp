/*
 * Obtains tokens for profiles that log in through a browser, and lets concurrent processes share
 * one login. The callback port serves as the lock: the process that binds it becomes the leader
 * and runs the login, while the others poll the cache file for its token. AuthCodeHandler builds a
 * refresh-token source from the profile and attaches the browser login as its fallback only when a
 * person may be asked.
 */
#include "auth/login.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "auth/token_cache.hpp"
#include "cli/flag_value_text.hpp"

namespace nv::auth {

AuthorizationCodeTokenSource::AuthorizationCodeTokenSource(const AuthWorld& world, std::string client_id,
                                                           std::string authorize_url, std::string token_url,
                                                           FormFields endpoint_params, std::vector<std::string> scopes,
                                                           std::function<void()> after_login,
                                                           const output::Logger& log, LoginOptions options)
    : ClientID(std::move(client_id)), AuthorizeURL(std::move(authorize_url)), TokenURL(std::move(token_url)),
      EndpointParams(std::move(endpoint_params)), Scopes(std::move(scopes)), AfterLogin(std::move(after_login)),
      world_(world), log_(log), options_(std::move(options)) {}

Result<auth::Token> AuthorizationCodeTokenSource::Token() {
  std::string prefix = GetCacheKeyPrefix(world_);
  // Must be read before the port is tried. Read later, it could already be the leader's new token,
  // and Follower would then wait for a change that never comes.
  std::string old_token = tokenFromCache(world_, prefix).AccessToken;
  auto listener = http::Listener::Listen(options_.port);
  // The bound listener moves into Leader, so the port is never released between winning it and
  // using it.
  if (listener) return Leader(std::move(*listener), prefix);
  // Only a port in use means that another login is running; other bind failures are reported at
  // once.
  if (isAddrInUse(listener.error())) return Follower(prefix, old_token);
  return Fail(listener.error().error.Wrap("failed to bind callback listener on port " +
                                          std::to_string(options_.port)));
}

void AuthorizationCodeTokenSource::Say(std::string_view line) const {
  world_.streams->err->Write(line);
  world_.streams->err->Write("\n");
  world_.streams->err->Flush();  // the person may be waiting on this line for minutes
}

// The leader holds the port for as long as it works, so a follower that can
// bind it knows the leader has gone; the cache file tells whether it succeeded.
Result<auth::Token> AuthorizationCodeTokenSource::Follower(const std::string& prefix, const std::string& old_token) {
  Say("Another norvane process is performing browser authentication. Waiting for it to complete...");
  // Reloads first because the token is written by another process. Any non-empty token that
  // differs from old_token counts, so with no earlier token the first one found is taken.
  auto fresh = [&]() -> std::optional<auth::Token> {
    ReloadCache(world_);
    auth::Token token = tokenFromCache(world_, prefix);
    if (!token.AccessToken.empty() && token.AccessToken != old_token) return token;
    return std::nullopt;
  };
  sys::Clock& clock = *world_.clock;
  // Measured on the steady clock, so a change of the system time neither shortens nor extends the
  // wait.
  auto deadline = clock.SteadyNow() + options_.follower_wait;
  auto interval = options_.first_poll;
  while (clock.SteadyNow() < deadline) {
    clock.Sleep(interval);
    if (auto token = fresh()) return *token;
    auto probe = http::Listener::Listen(options_.port);
    // The wait grows by one step up to the cap: with a first poll of 1 s, a step of 1 s and a cap
    // of 3 s, the sleeps are 1, 2, 3, 3.
    if (interval < options_.max_poll) interval = std::min(interval + options_.poll_step, options_.max_poll);
    if (!probe) continue;  // the leader is still at work
    // The probe was only a test; closing it frees the port for the next login.
    probe->Close();
    // The leader may have saved its token and exited between the check above and the probe, so the
    // cache is read once more before its login is called incomplete.
    if (auto token = fresh()) return *token;
    return Fail(
        "another norvane process attempted browser authentication but did not complete it; please run the command "
        "again to retry");
  }
  return Fail("timed out after " + cli::FormatGoDuration(options_.follower_wait) +
              " waiting for another norvane process to complete browser authentication");
}

Result<auth::Token> AuthCodeHandler::RefreshToken(const output::Logger& log) {
  Profile profile = profile_();
  if (profile.empty()) {
    return Fail(
        "this command requires authentication. Please run `norvane auth add-profile` to set up a profile or set "
        "NORVANE_ACCESS_TOKEN_ID, NORVANE_ACCESS_TOKEN_SECRET, and NORVANE_ORGANIZATION_ID environment variables");
  }
  FormFields extra = ExtraFormFields(getParamsFunc, Params, profile);
  std::string token_url = FillURL(world_, TokenURL, profile);
  // Takes a copy of extra, which is moved into the refresh source below; the order of the two
  // matters. login is also declared first so that it outlives the source holding its pointer.
  AuthorizationCodeTokenSource login(world_, ClientID, FillURL(world_, AuthorizeURL, profile), token_url, extra, Scopes,
                                     AfterLogin, log, options);
  std::string refresh = world_.cache->GetString("profiles." + world_.config->GetString("profile") + ".refresh");
  RefreshTokenSource source(world_, ClientID, token_url, std::move(extra), std::move(refresh), &login, log);
  return TokenHandler(world_, source, log);
}

Result<auth::Token> AuthCodeHandler::UnattendedToken(const output::Logger& log) {
  Profile profile = profile_();
  if (profile.empty()) return Fail("no profile to obtain a token for");
  FormFields extra = ExtraFormFields(getParamsFunc, Params, profile);
  std::string refresh = world_.cache->GetString("profiles." + world_.config->GetString("profile") + ".refresh");
  // With no fallback, a missing or rejected refresh token cannot lead to a browser login.
  RefreshTokenSource source(world_, ClientID, FillURL(world_, TokenURL, profile), std::move(extra), std::move(refresh),
                            /*fallback=*/nullptr, log);
  return TokenHandler(world_, source, log);
}

// Matches on message text, lowered first, so the markers must be written in lower case. A bind
// refused for lack of permission also counts as a port in use and leads to Follower.
bool isAddrInUse(const Error& err) {
  std::string text = err.text();
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view marker :
       {"address already in use", "only one usage of each socket address", "bind: permission denied"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

// The error code decides when it is EADDRINUSE; otherwise the message is searched.
bool isAddrInUse(const http::ListenError& err) { return err.code == EADDRINUSE || isAddrInUse(err.error); }

}  // namespace nv::auth
