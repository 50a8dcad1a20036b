/*
 * Maps the active profile to one of the registered auth handlers and lets that handler authorise
 * requests or supply tokens. The first registration loads the credentials, builds the auth
 * commands and installs the request hook; later ones only add a handler and its sub-command. The
 * hook, the token source and the silent refresh all start from the same lookup, which reads the
 * profile afresh on each call, so a changed `profile` setting takes effect at the next one. Lookup
 * failures come back as auth errors with a hint, while registration mistakes throw.
 */
#include "auth/registry.hpp"

#include <unistd.h>

#include <stdexcept>

#include "auth/auth_group.hpp"
#include "auth/profiles.hpp"
#include "auth/secret_value.hpp"
#include "auth/silent_refresh.hpp"
#include "errors/classify.hpp"
#include "output/logger.hpp"

namespace nv::auth {

namespace {

// The record stays findable in the returned Error by its type, CLIError, so callers can read kind,
// message and hint separately.
Error AuthError(std::string message, std::string hint) {
  CLIError err;
  err.Kind = ErrKind::Auth;
  err.Message = std::move(message);
  err.Hint = std::move(hint);
  return FromRecord(std::move(err));
}

// Remembers the last token so a client that asks per request does not run the
// grant (or a cache read) every time.
class RememberingSource final : public auth::TokenSource {
 public:
  RememberingSource(AuthHandler& handler, const AuthWorld& world) : handler_(handler), world_(world) {}

  Result<auth::Token> Token() override {
    // On the first call `last_` is still the default token, which is not valid, so the handler is
    // asked.
    if (last_.Valid(world_.now())) return last_;
    auto token = handler_.RefreshToken(RefreshLogger(world_));
    // A failure leaves `last_` as it was and is not remembered; the next call asks the handler
    // again.
    if (!token) return token;
    last_ = *token;
    return last_;
  }

 private:
  // Chosen when the source was made: a later change of the `profile` setting does not switch
  // handlers. It is owned by the registry, which must therefore outlive the source.
  AuthHandler& handler_;
  const AuthWorld& world_;
  auth::Token last_;
};

}  // namespace

AuthRegistry::AuthRegistry(AuthWorld& world, cli::Command& root, http::Client& api_client,
                           output::ResponseFormatter& formatter)
    : read_password([] { return ReadPasswordNoEcho(STDIN_FILENO); }),
      world_(world),
      root_(root),
      client_(api_client),
      formatter_(formatter) {}

void AuthRegistry::UseAuth(std::string name, std::unique_ptr<AuthHandler> handler) {
  // Must come first, since `add_profile_` is null until InitAuth has run.
  if (!initialized_) InitAuth();
  std::vector<std::string> keys = handler->ProfileKeys();
  bool secret_seen = false;
  for (const std::string& key : keys) {
    bool secret = secretProfileKey(key);
    // The usage line puts secrets last as optional arguments, as in <organization-id>
    // [<api-secret>], so no required key may follow one. {"client-secret", "organization_id"}
    // throws at its second key.
    if (secret_seen && !secret) throw std::logic_error("secret profile keys must be declared last in ProfileKeys");
    secret_seen = secret_seen || secret;
  }
  // A nameless handler makes add-profile itself runnable, so a second nameless one is caught here.
  // Both checks run before the handler is stored, and a refused registration leaves the map
  // unchanged.
  if (name.empty() && add_profile_->Runnable()) throw std::logic_error("register auth type names to use multi-auth");
  if (handlers_.contains(name)) throw std::logic_error("auth type " + Quote(name) + " registered twice");
  handlers_.emplace(name, std::move(handler));
  AddProfileCommand(*add_profile_, world_, name, keys, read_password);
}

void AuthRegistry::InitAuth() {
  initialized_ = true;
  InitCredentialsFile(world_, root_);
  add_profile_ = &AddAuthGroup(world_, root_, formatter_);
  // Captures `this`, which is why the registry cannot be copied and has to outlive the client's
  // requests.
  client_.UseRequest([this](http::Request& req, http::Context& ctx) { return RequestHook(req, ctx); });
}

AuthHandler* AuthRegistry::handler(std::string_view name) const {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.get();
}

Result<AuthHandler*> AuthRegistry::resolveAuthHandler() {
  Profile profile = GetProfile(world_);
  // Kept as the user typed it, for the messages; the lookup in GetProfile works with the stored
  // form.
  std::string profile_name = world_.config->GetString("profile");
  auto type = profile.find("type");
  // An empty type counts as none. A profile that exists without a type goes to the nameless
  // handler if there is one, and otherwise gets the same "not found" error as an absent profile.
  if (profile.empty() || type == profile.end() || type->second.empty()) {
    // A program with one nameless handler writes its profiles without a type.
    if (!profile.empty()) {
      if (AuthHandler* h = handler("")) return h;
    }
    return Fail(AuthError("profile " + Quote(profile_name) + " not found",
                          "Run `" + world_.program_name +
                              " auth add-profile` to create one, or set NORVANE_ACCESS_TOKEN_ID, "
                              "NORVANE_ACCESS_TOKEN_SECRET, and NORVANE_ORGANIZATION_ID environment variables. See " +
                              std::string(kAuthDocsURL) + " for more information."));
  }
  if (AuthHandler* h = handler(type->second)) return h;
  return Fail(AuthError("no handler for auth type " + Quote(type->second) + " in profile " + Quote(profile_name),
                        "Re-create the profile with `" + world_.program_name + " auth add-profile`."));
}

Result<std::unique_ptr<auth::TokenSource>> AuthRegistry::TokenSource() {
  auto h = resolveAuthHandler();
  if (!h) return Fail(h.error());
  return std::make_unique<RememberingSource>(**h, world_);
}

Status AuthRegistry::RequestHook(http::Request& req, http::Context& ctx) {
  const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
  // An error returned here stops the request before it is sent.
  auto h = resolveAuthHandler();
  if (!h) return Fail(h.error());
  return (*h)->OnRequest(log != nullptr ? *log : RefreshLogger(world_), req);
}

Status AuthRegistry::RefreshTokenSilently() {
  auto h = resolveAuthHandler();
  if (!h) return Fail(h.error());
  return RefreshWithStdoutSilenced(**h, world_);
}

Status AuthRegistry::SilentTokenRefresh(cli::Command& cmd, const cli::Args&) {
  auto st = RefreshTokenSilently();
  // The failure is all the caller should see: the frame prints it, the usage would only bury it.
  if (!st) cmd.silence_usage = true;
  return st;
}

}  // namespace nv::auth
