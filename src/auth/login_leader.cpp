// The leader's half of the login: PKCE, the browser, the callback, the code exchange.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "auth/browser.hpp"
#include "auth/login.hpp"
#include "sys/sha256.hpp"
#include "auth/token_cache.hpp"
#include "cli/flag_value_text.hpp"
#include "doc/base64.hpp"
#include "sys/random.hpp"

namespace nv::auth {
namespace {

// What the callback server and the browser launcher hand the waiting leader:
// one code (a queue of capacity one; later codes are dropped, never waited
// for, so a stray request cannot hold up shutdown), the provider's refusal,
// how serving ended, and lines for the person, which only the leader prints.
struct Callback {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> code;
  std::optional<Error> refused;
  std::optional<Error> error;
  bool closed = false;
  std::vector<std::string> notices;

  void Offer(std::string value) {
    std::lock_guard lock(mu);
    if (!code && !refused) code = std::move(value);
    cv.notify_all();
  }
  void Refuse(Error e) {
    std::lock_guard lock(mu);
    if (!code && !refused) refused = std::move(e);
    cv.notify_all();
  }
  void Notice(std::vector<std::string> lines) {
    std::lock_guard lock(mu);
    notices.insert(notices.end(), lines.begin(), lines.end());
    cv.notify_all();
  }
  void Ended(std::optional<Error> e) {
    std::lock_guard lock(mu);
    error = std::move(e);
    closed = true;
    cv.notify_all();
  }
};

// The first value of `name` in the request's query, or "".
std::string QueryValue(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return "";
  auto fields = ParseForm(target.substr(q + 1));
  if (!fields) return "";
  for (const auto& [key, value] : *fields)
    if (key == name) return value;
  return "";
}

// The provider's error redirect (RFC 6749, 4.1.2.1) as our error.
Error ProviderRefusal(std::string_view target) {
  std::string text = "the authorization server refused the login: " + QueryValue(target, "error");
  if (std::string description = QueryValue(target, "error_description"); !description.empty())
    text += ": " + description;
  return Error::New(text);
}

std::vector<std::string> BrowserFallback(const Error& why) {
  return {"Could not open a browser automatically: " + why.text(),
          "Open the URL above manually to complete authentication."};
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string AuthorizationCodeTokenSource::AuthorizationURL(std::string_view challenge, std::string_view state) const {
  std::string url = AuthorizeURL + "?response_type=code&code_challenge=" + std::string(challenge) +
                    "&code_challenge_method=S256&client_id=" + ClientID +
                    "&redirect_uri=http://localhost:" + std::to_string(options_.port) +
                    "/&scope=" + Join(Scopes, "%20") + "&state=" + std::string(state);
  if (!EndpointParams.empty()) {
    FormFields sorted = EndpointParams;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    url += "&" + EncodeForm(sorted);
  }
  return url;
}

Result<auth::Token> AuthorizationCodeTokenSource::Leader(http::Listener listener, const std::string& prefix) {
  auto random = sys::RandomBytes(64);
  if (!random) return std::unexpected(random.error());
  const std::string verifier = doc::Base64URL(std::string_view(*random).substr(0, 32));
  // Ties the callback to this attempt: a page elsewhere cannot make the
  // browser deliver a code of its own choosing to us (login CSRF).
  const std::string state = doc::Base64URL(std::string_view(*random).substr(32));
  const auto digest = sys::Sha256(verifier);
  const std::string challenge = doc::Base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  const std::string url = AuthorizationURL(challenge, state);
  const std::string redirect_uri = "http://localhost:" + std::to_string(options_.port) + "/";

  auto callback = std::make_shared<Callback>();
  http::LoopbackServer server(
      std::move(listener),
      [callback, state](const http::ServerRequest& req) {
        // Only the redirect path is the callback. A browser also asks for /favicon.ico,
        // and anything on the machine may knock on the port: none of that ends the login.
        std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
        if (path != "/") return http::ServerResponse{404, "text/plain; charset=utf-8", "404 page not found\n"};
        if (QueryValue(req.target, "state") != state) {
          callback->Notice({"Ignored a login callback that did not come from this login attempt (its state did not match)."});
          return http::ServerResponse{400, "text/html; charset=utf-8",
                                      LoginFailedPage("This sign-in belongs to another login attempt. Use the URL "
                                                      "most recently printed in your terminal.")};
        }
        if (!QueryValue(req.target, "error").empty()) {
          Error refusal = ProviderRefusal(req.target);
          callback->Refuse(refusal);
          return http::ServerResponse{200, "text/html; charset=utf-8", LoginFailedPage(refusal.text())};
        }
        std::string code = QueryValue(req.target, "code");
        if (code.empty()) {
          Error missing = Error::New("the login callback carried no authorization code");
          callback->Refuse(missing);
          return http::ServerResponse{400, "text/html; charset=utf-8", LoginFailedPage(missing.text())};
        }
        callback->Offer(std::move(code));
        return http::ServerResponse{200, "text/html", std::string(LoginSuccessPage())};
      },
      options_.server);
  if (auto started = server.Start([callback](std::optional<Error> e) { callback->Ended(std::move(e)); }); !started)
    return std::unexpected(started.error());

  Say("Open your browser to log in using the URL:");
  Say(url);
  auto opened = OpenBrowser(*world_.env, url,
                            {.late_failure = [callback](const Error& e) { callback->Notice(BrowserFallback(e)); },
                             .runner = world_.runner});
  if (!opened)
    for (const std::string& line : BrowserFallback(opened.error())) Say(line);

  const auto deadline = std::chrono::steady_clock::now() + options_.leader_wait;
  std::unique_lock lock(callback->mu);
  bool arrived = false;
  for (;;) {
    arrived = callback->cv.wait_until(lock, deadline, [&] {
      return callback->code || callback->refused || callback->error || callback->closed || !callback->notices.empty();
    });
    if (!arrived || callback->notices.empty()) break;
    std::vector<std::string> notices = std::exchange(callback->notices, {});
    lock.unlock();
    for (const std::string& line : notices) Say(line);
    lock.lock();
    arrived = false;
  }
  std::optional<std::string> code = callback->code;
  std::optional<Error> refused = callback->refused;
  std::optional<Error> failure = callback->error;
  lock.unlock();

  if (code) {
    FormFields form = {{"grant_type", "authorization_code"},
                       {"client_id", ClientID},
                       {"code_verifier", verifier},
                       {"code", *code},
                       {"redirect_uri", redirect_uri}};
    auto token = requestToken(world_, TokenURL, EncodeForm(form), log_);
    if (!token) {
      server.Shutdown();
      return token;
    }
    if (auto stored = persistTokenToCache(world_, prefix, *token); !stored)
      log_.Warn().Err(stored.error()).Msg("failed to persist token to cache; followers may not see it");
    server.Shutdown();
    Say("Successfully logged in");
    if (AfterLogin) AfterLogin();
    return token;
  }
  server.Shutdown();
  if (refused) return std::unexpected(*refused);
  if (failure) return Fail(failure->Wrap("callback server failed"));
  if (arrived) return Fail("callback server exited before receiving authorization code");
  return Fail("timed out waiting for browser authentication after " + cli::FormatGoDuration(options_.leader_wait));
}

}  // namespace nv::auth
