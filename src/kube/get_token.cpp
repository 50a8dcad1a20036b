/*
 * Prints a login token as one line of ExecCredential JSON on standard output. GetTokenCommand
 * installs the caller's refresh as pre_run and the cache lookup as run; getToken itself refreshes
 * nothing and writes what the cache returns.
 */
#include "kube/get_token.hpp"

#include <chrono>
#include <cstdio>

#include "auth/token_cache.hpp"
#include "doc/json.hpp"
#include "kube/kubeconfig_merge.hpp"

namespace nv::kube {

namespace {

// RFC 3339 in UTC, truncated to whole seconds, as Kubernetes writes its timestamps.
std::string UtcSeconds(auth::TimePoint t) {
  // Flooring rounds towards the past, even before 1970, so the printed expiry is never later than
  // the real one: 12:00:59.9 becomes 12:00:59.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(days);
  // What is left after whole days is the time since midnight: 3661 seconds print as 01:01:01.
  std::chrono::hh_mm_ss clock(seconds - days);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

void getToken(const auth::AuthWorld& world) {
  auth::Token token = auth::tokenFromCache(world, auth::GetCacheKeyPrefix(world));
  world.streams->out->Write(ExecCredentialJSON(token.AccessToken, token.Expiry));
}

}  // namespace

std::string ExecCredentialJSON(const std::string& token, const std::optional<auth::TimePoint>& expiry) {
  doc::Map status;
  // The expiry key is appended even when there is no expiry, with a default Value; an empty token
  // leaves its key out altogether.
  status.append("expirationTimestamp", expiry ? doc::Value(UtcSeconds(*expiry)) : doc::Value());
  if (!token.empty()) status.append("token", doc::Value(token));
  doc::Map credential;
  credential.append("kind", doc::Value("ExecCredential"));
  credential.append("apiVersion", doc::Value(kExecApiVersion));
  credential.append("spec", doc::Value(doc::Map{{"interactive", false}}));
  credential.append("status", doc::Value(std::move(status)));
  std::string line;
  // Strings only: this cannot fail.
  (void)doc::WriteJson(doc::Value(std::move(credential)), line,
                       doc::JsonWriteOptions{.indent = 0, .escape_html = true, .sort_keys = false});
  line += '\n';
  return line;
}

std::unique_ptr<cli::Command> GetTokenCommand(auth::AuthWorld& world, cli::RunFunc token_refresh) {
  auto cmd = std::make_unique<cli::Command>("get-token", "Log in to the API");
  cmd->args = cli::ArbitraryArgs();
  cmd->pre_run = std::move(token_refresh);
  // Holds `world` by reference, so it must outlive the returned command.
  cmd->run = [&world](cli::Command&, const cli::Args&) -> Status {
    getToken(world);
    return {};
  };
  return cmd;
}

}  // namespace nv::kube
