// The leader's half of the login: PKCE, the browser, the callback, the code exchange.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "auth/browser.hpp"
#include "auth/login.hpp"
#include "sys/sha256.hpp"
#include "auth/token_cache.hpp"
#include "cli/flag_value_text.hpp"
#include "doc/base64.hpp"
#include "sys/random.hpp"

namespace nv::auth {
namespace {

// What the callback server hands the waiting leader: one code (a queue of
// capacity one; later codes are dropped, never waited for, so a stray request
// cannot hold up shutdown), and how serving ended.
struct Callback {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> code;
  std::optional<Error> error;
  bool closed = false;

  void Offer(std::string value) {
    std::lock_guard lock(mu);
    if (!code) code = std::move(value);
    cv.notify_all();
  }
  void Ended(std::optional<Error> e) {
    std::lock_guard lock(mu);
    error = std::move(e);
    closed = true;
    cv.notify_all();
  }
};

// The first value of "code" in the request's query, or "".
std::string CodeOf(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return "";
  auto fields = ParseForm(target.substr(q + 1));
  if (!fields) return "";
  for (const auto& [name, value] : *fields)
    if (name == "code") return value;
  return "";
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

std::string AuthorizationCodeTokenSource::AuthorizationURL(std::string_view challenge) const {
  std::string url = AuthorizeURL + "?response_type=code&code_challenge=" + std::string(challenge) +
                    "&code_challenge_method=S256&client_id=" + ClientID +
                    "&redirect_uri=http://localhost:" + std::to_string(options_.port) +
                    "/&scope=" + Join(Scopes, "%20");
  if (!EndpointParams.empty()) {
    FormFields sorted = EndpointParams;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    url += "&" + EncodeForm(sorted);
  }
  return url;
}

Result<auth::Token> AuthorizationCodeTokenSource::Leader(http::Listener listener, const std::string& prefix) {
  auto random = sys::RandomBytes(32);
  if (!random) return std::unexpected(random.error());
  const std::string verifier = doc::Base64URL(*random);
  const auto digest = sys::Sha256(verifier);
  const std::string challenge = doc::Base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  const std::string url = AuthorizationURL(challenge);
  const std::string redirect_uri = "http://localhost:" + std::to_string(options_.port) + "/";

  auto callback = std::make_shared<Callback>();
  http::LoopbackServer server(
      std::move(listener),
      [callback](const http::ServerRequest& req) {
        // Only the redirect path is the callback. A browser also asks for /favicon.ico,
        // and anything on the machine may knock on the port: none of that ends the login.
        std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
        if (path != "/") return http::ServerResponse{404, "text/plain; charset=utf-8", "404 page not found\n"};
        callback->Offer(CodeOf(req.target));
        return http::ServerResponse{200, "text/html", std::string(LoginSuccessPage())};
      },
      options_.server);
  if (auto started = server.Start([callback](std::optional<Error> e) { callback->Ended(std::move(e)); }); !started)
    return std::unexpected(started.error());

  Say("Open your browser to log in using the URL:");
  Say(url);
  if (auto opened = OpenBrowser(*world_.env, url, {.runner = world_.runner}); !opened) {
    Say("Could not open a browser automatically: " + opened.error().text());
    Say("Open the URL above manually to complete authentication.");
  }

  std::unique_lock lock(callback->mu);
  bool arrived = callback->cv.wait_for(lock, options_.leader_wait,
                                       [&] { return callback->code || callback->error || callback->closed; });
  std::optional<std::string> code = callback->code;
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
  if (failure) return Fail(failure->Wrap("callback server failed"));
  if (arrived) return Fail("callback server exited before receiving authorization code");
  return Fail("timed out waiting for browser authentication after " + cli::FormatGoDuration(options_.leader_wait));
}

}  // namespace nv::auth
