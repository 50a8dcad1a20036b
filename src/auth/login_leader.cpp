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
#include "io/line_watcher.hpp"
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
  bool browser_failed = false;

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
  void BrowserFailed(std::vector<std::string> lines) {
    std::lock_guard lock(mu);
    notices.insert(notices.end(), lines.begin(), lines.end());
    browser_failed = true;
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

// What a callback address says about this login attempt. The loopback server
// and an address pasted at the terminal are judged alike: `state` must be this
// attempt's, then the provider's refusal or the code decides.
struct CallbackVerdict {
  enum Kind { kCode, kRefused, kForeign, kNoCode } kind;
  std::string code;
  std::optional<Error> refusal;
};

CallbackVerdict Judge(std::string_view target, std::string_view state) {
  if (QueryValue(target, "state") != state) return {CallbackVerdict::kForeign, "", std::nullopt};
  if (!QueryValue(target, "error").empty()) return {CallbackVerdict::kRefused, "", ProviderRefusal(target)};
  std::string code = QueryValue(target, "code");
  if (code.empty())
    return {CallbackVerdict::kNoCode, "", Error::New("the login callback carried no authorization code")};
  return {CallbackVerdict::kCode, std::move(code), std::nullopt};
}

// The path and query of a pasted address ("http://localhost:8484/?code=..."),
// or "" when the text is not one.
std::string PastedTarget(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t b = text.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  text = text.substr(b, text.find_last_not_of(kSpace) - b + 1);
  if (size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    size_t path = text.find('/', scheme + 3);
    text = path == std::string_view::npos ? std::string_view() : text.substr(path);
  }
  return text.find('?') == std::string_view::npos ? "" : std::string(text);
}

constexpr char kForeignCallback[] =
    "Ignored a login callback that did not come from this login attempt (its state did not match).";

std::vector<std::string> BrowserFallback(const Error& why) {
  return {"Could not open a browser automatically: " + why.text(),
          "Open the URL above manually to complete authentication."};
}

// For a browser on another machine (this one reached over SSH, a server): the
// redirect to localhost reaches us through a forwarded port, or the person
// brings the address back by pasting it.
std::vector<std::string> RemoteBrowserHelp(int port, std::string_view machine, bool can_paste) {
  std::string p = std::to_string(port);
  std::vector<std::string> lines = {
      "If your browser is on another machine, forward the login port from it to this one and open the URL there:",
      "  ssh -L " + p + ":127.0.0.1:" + p + " " + std::string(machine)};
  if (can_paste)
    lines.push_back("or open the URL there, sign in, and paste here the address the browser ends on (it starts with "
                    "http://localhost:" + p + "/):");
  return lines;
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
        CallbackVerdict verdict = Judge(req.target, state);
        switch (verdict.kind) {
          case CallbackVerdict::kForeign:
            callback->Notice({kForeignCallback});
            return http::ServerResponse{400, "text/html; charset=utf-8",
                                        LoginFailedPage("This sign-in belongs to another login attempt. Use the URL "
                                                        "most recently printed in your terminal.")};
          case CallbackVerdict::kRefused:
            callback->Refuse(*verdict.refusal);
            return http::ServerResponse{200, "text/html; charset=utf-8", LoginFailedPage(verdict.refusal->text())};
          case CallbackVerdict::kNoCode:
            callback->Refuse(*verdict.refusal);
            return http::ServerResponse{400, "text/html; charset=utf-8", LoginFailedPage(verdict.refusal->text())};
          case CallbackVerdict::kCode: break;
        }
        callback->Offer(std::move(verdict.code));
        return http::ServerResponse{200, "text/html", std::string(LoginSuccessPage())};
      },
      options_.server);
  if (auto started = server.Start([callback](std::optional<Error> e) { callback->Ended(std::move(e)); }); !started)
    return std::unexpected(started.error());

  Say("Open your browser to log in using the URL:");
  Say(url);
  // Without a browser here, the person finishes the login from another
  // machine: through a forwarded port, or by pasting the address the browser
  // ends on, which a watcher on standard input takes (a terminal only).
  const bool can_paste = world_.streams != nullptr && world_.streams->may_prompt && world_.streams->in != nullptr;
  auto no_browser = [port = options_.port, machine = SshDestination(*world_.env), can_paste](const Error& why) {
    std::vector<std::string> lines = BrowserFallback(why);
    for (std::string& line : RemoteBrowserHelp(port, machine, can_paste)) lines.push_back(std::move(line));
    return lines;
  };
  Status opened;
  if (std::string reason = NoBrowserReason(*world_.env); !reason.empty())
    opened = Fail(reason);
  else
    opened = OpenBrowser(*world_.env, url,
                         {.late_failure = [callback, no_browser](const Error& e) { callback->BrowserFailed(no_browser(e)); },
                          .runner = world_.runner});
  if (!opened) callback->BrowserFailed(no_browser(opened.error()));
  std::optional<io::LineWatcher> pasted;
  auto take_pasted = [callback, state](std::string_view line) {
    std::string target = PastedTarget(line);
    if (target.empty()) {
      callback->Notice({"That is not the address of the login callback; paste the whole address from the browser's "
                        "address bar."});
      return;
    }
    CallbackVerdict verdict = Judge(target, state);
    switch (verdict.kind) {
      case CallbackVerdict::kForeign:
        callback->Notice({"That address belongs to another login attempt (its state did not match); paste the one "
                          "the browser ends on for the URL printed last."});
        return;
      case CallbackVerdict::kNoCode:
        callback->Notice({"That address carries no authorization code; paste the whole address from the browser's "
                          "address bar."});
        return;
      case CallbackVerdict::kRefused: callback->Refuse(*verdict.refusal); return;
      case CallbackVerdict::kCode: callback->Offer(std::move(verdict.code)); return;
    }
  };

  const auto deadline = std::chrono::steady_clock::now() + options_.leader_wait;
  std::unique_lock lock(callback->mu);
  bool arrived = false;
  for (;;) {
    arrived = callback->cv.wait_until(lock, deadline, [&] {
      return callback->code || callback->refused || callback->error || callback->closed || !callback->notices.empty();
    });
    if (!arrived || callback->notices.empty()) break;
    std::vector<std::string> notices = std::exchange(callback->notices, {});
    const bool start_watch = callback->browser_failed && can_paste && !pasted;
    lock.unlock();
    for (const std::string& line : notices) Say(line);
    // Only once the way to paste has been told.
    if (start_watch) pasted.emplace(*world_.streams->in, take_pasted);
    lock.lock();
    arrived = false;
  }
  std::optional<std::string> code = callback->code;
  std::optional<Error> refused = callback->refused;
  std::optional<Error> failure = callback->error;
  lock.unlock();
  pasted.reset();  // no read of standard input outlives the login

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
