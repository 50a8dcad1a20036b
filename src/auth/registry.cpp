#include "auth/registry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "output/logger.hpp"
#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "errors/classify.hpp"

namespace nv::auth {

namespace {

const output::Logger& SilentLogger() {
  static const output::Logger silent(nullptr);
  return silent;
}

Error AuthError(std::string message, std::string hint) {
  CLIError err;
  err.Kind = ErrKind::Auth;
  err.Message = std::move(message);
  err.Hint = std::move(hint);
  return FromRecord(std::move(err));
}

std::string Dashed(std::string key) {
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

std::string Spaced(std::string key) {
  std::replace(key.begin(), key.end(), '-', ' ');
  return key;
}

// Remembers the last token so a client that asks per request does not run the
// grant (or a cache read) every time.
class RememberingSource final : public auth::TokenSource {
 public:
  RememberingSource(AuthHandler& handler, std::function<TimePoint()> now) : handler_(handler), now_(std::move(now)) {}

  Result<auth::Token> Token() override {
    if (last_.Valid(now_())) return last_;
    auto token = handler_.RefreshToken(SilentLogger());
    if (!token) return token;
    last_ = *token;
    return last_;
  }

 private:
  AuthHandler& handler_;
  std::function<TimePoint()> now_;
  auth::Token last_;
};

// File descriptor 1 on the null device for the lifetime of the object, so that
// nothing printed while a token is obtained (a browser notice, a library's
// chatter) reaches a caller that parses our standard output.
class StdoutSilenced {
 public:
  explicit StdoutSilenced(io::Writer& out) : out_(out) {
    Flush();  // what was printed before belongs on the real standard output
    null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_fd_ = ::dup(STDOUT_FILENO);
    // Without the null device the refresh still runs, only unsilenced.
    active_ = null_fd_ >= 0 && saved_fd_ >= 0 && ::dup2(null_fd_, STDOUT_FILENO) >= 0;
  }
  ~StdoutSilenced() {
    Flush();  // what was printed during the refresh goes to the null device
    if (active_) ::dup2(saved_fd_, STDOUT_FILENO);
    if (saved_fd_ >= 0) ::close(saved_fd_);
    if (null_fd_ >= 0) ::close(null_fd_);
  }
  StdoutSilenced(const StdoutSilenced&) = delete;
  StdoutSilenced& operator=(const StdoutSilenced&) = delete;

 private:
  void Flush() {
    out_.Flush();
    std::fflush(stdout);
  }
  io::Writer& out_;
  int null_fd_ = -1;
  int saved_fd_ = -1;
  bool active_ = false;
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
  if (!initialized_) InitAuth();
  std::vector<std::string> keys = handler->ProfileKeys();
  bool secret_seen = false;
  for (const std::string& key : keys) {
    bool secret = secretProfileKey(key);
    if (secret_seen && !secret) throw std::logic_error("secret profile keys must be declared last in ProfileKeys");
    secret_seen = secret_seen || secret;
  }
  if (name.empty() && add_profile_->Runnable()) throw std::logic_error("register auth type names to use multi-auth");
  if (handlers_.contains(name)) throw std::logic_error("auth type " + Quote(name) + " registered twice");
  handlers_.emplace(name, std::move(handler));
  AddProfileCommand(name, keys);
}

void AuthRegistry::InitAuth() {
  initialized_ = true;
  InitCredentialsFile(world_, root_);

  cli::Command* group = root_.FindChild("auth");
  if (group == nullptr) group = &root_.AddCommand(std::make_unique<cli::Command>("auth", "Authentication settings"));

  auto add = std::make_unique<cli::Command>("add-profile", "Add user profile for authentication");
  add->aliases = {"add"};
  add_profile_ = &group->AddCommand(std::move(add));

  auto list = std::make_unique<cli::Command>(
      "list-profiles", "List available configured authentication profiles",
      [this](cli::Command& cmd, const cli::Args&) -> Status {
        cmd.silence_usage = true;
        return ListProfiles(world_, formatter_);
      });
  list->aliases = {"ls"};
  list->args = cli::NoArgs();
  group->AddCommand(std::move(list));

  client_.UseRequest([this](http::Request& req, http::Context& ctx) { return RequestHook(req, ctx); });
}

void AuthRegistry::AddProfileCommand(const std::string& name, const std::vector<std::string>& keys) {
  std::string suffix = " [flags] <name>";
  int required = 1;
  for (const std::string& key : keys) {
    if (secretProfileKey(key)) {
      suffix += " [<" + Dashed(key) + ">]";
    } else {
      suffix += " <" + Dashed(key) + ">";
      ++required;
    }
  }

  cli::Command* cmd = add_profile_;
  if (name.empty()) {
    cmd->use = "add-profile" + suffix;
    cmd->short_desc = "Add a new authentication profile";
  } else {
    cmd = &add_profile_->AddCommand(
        std::make_unique<cli::Command>(name + suffix, "Add a new " + name + " authentication profile"));
  }
  cmd->args = cli::RangeArgs(required, 1 + static_cast<int>(keys.size()));

  cli::FlagSet& flags = cmd->Flags();
  for (const std::string& key : keys) {
    if (!secretProfileKey(key)) continue;
    flags.AddBool(SecretStdinFlag(key), "", false,
                  "Read the " + Spaced(key) + " from standard input instead of a command-line argument");
  }
  flags.AddString("auth-server", "", "", "Override auth server for this profile");
  flags.AddString("api-server", "", "", "Override API server for this profile");
  flags.AddString("observability-server", "", "", "Override Norvane Observability server for this profile");
  flags.AddString("default-output-format", "", "", "Default output format for this profile [json, yaml, table]");

  cmd->run = [this, name, keys](cli::Command& c, const cli::Args& args) -> Status {
    c.silence_usage = true;
    AddProfileOptions opts;
    opts.type = name;
    opts.keys = keys;
    opts.args = args;
    opts.auth_server = c.Flags().Lookup("auth-server")->string_value();
    opts.api_server = c.Flags().Lookup("api-server")->string_value();
    opts.observability_server = c.Flags().Lookup("observability-server")->string_value();
    opts.default_output_format = c.Flags().Lookup("default-output-format")->string_value();
    for (const std::string& key : keys) {
      const cli::Flag* f = secretProfileKey(key) ? c.Flags().Lookup(SecretStdinFlag(key)) : nullptr;
      if (f != nullptr && f->bool_value()) opts.stdin_keys.insert(key);
    }
    SecretSources secrets{world_.in, world_.err, world_.stdin_is_terminal, read_password};
    // A refused profile is the run's only output: the frame prints it, nothing is written.
    return AddProfile(world_, secrets, opts);
  };
}

AuthHandler* AuthRegistry::handler(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.get();
}

Result<AuthHandler*> AuthRegistry::resolveAuthHandler() {
  Profile profile = GetProfile(world_);
  std::string profile_name = world_.config->GetString("profile");
  auto type = profile.find("type");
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
  return std::make_unique<RememberingSource>(**h, world_.now);
}

Status AuthRegistry::RequestHook(http::Request& req, http::Context& ctx) {
  const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
  auto h = resolveAuthHandler();
  if (!h) return Fail(h.error());
  return (*h)->OnRequest(log != nullptr ? *log : SilentLogger(), req);
}

Status AuthRegistry::RefreshTokenSilently() {
  auto h = resolveAuthHandler();
  if (!h) return Fail(h.error());
  Result<auth::Token> token;
  {
    StdoutSilenced quiet(*world_.out);
    token = (*h)->RefreshToken(SilentLogger());
  }
  if (!token) return Fail(classifyTransport("auth get-token", token.error(), world_.config->GetString("app-name")));
  return {};
}

Status AuthRegistry::SilentTokenRefresh(cli::Command& cmd, const cli::Args&) {
  auto st = RefreshTokenSilently();
  // The failure is all the caller should see: the frame prints it, the usage would only bury it.
  if (!st) cmd.silence_usage = true;
  return st;
}

}  // namespace nv::auth
