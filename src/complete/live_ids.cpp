#include "complete/live_ids.hpp"

#include <algorithm>
#include <set>

#include "api/operation.hpp"
#include "auth/handler.hpp"
#include "auth/silent_refresh.hpp"
#include "auth/token_cache.hpp"
#include "cli/flag_value_text.hpp"
#include "io/visible_text.hpp"
#include "sys/detached.hpp"

namespace nv::complete {

namespace {

// The child's own limit for the list request: it may finish after the parent has answered.
constexpr std::chrono::seconds kRequestLimit{20};
constexpr std::string_view kErrorMark = "error: ";

cli::Completions Nothing() { return cli::Completions{{}, cli::kCompDirectiveDefault}; }

cli::Completions Offer(const std::vector<Candidate>& candidates, std::string_view partial) {
  cli::Completions out;
  out.directive = cli::kCompDirectiveNoFileComp;
  for (const Candidate& c : candidates) {
    if (!c.value.starts_with(partial)) continue;
    out.lines.push_back(c.label.empty() ? c.value : c.value + "\t" + c.label);
  }
  return out;
}

std::chrono::seconds CacheTtl(const config::Store& config) {
  if (!config.IsSet(kCacheTtlKey)) return kDefaultCacheTtl;
  auto d = cli::ParseGoDuration(config.GetString(kCacheTtlKey));
  // A setting that does not parse must not break the shell's line: the default holds.
  if (!d || d->count() < 0) return kDefaultCacheTtl;
  return std::chrono::duration_cast<std::chrono::seconds>(*d);
}

// Completion speaks only with --verbose (or the setting): the shell's line stays clean.
void Report(const auth::AuthWorld& world, std::string_view message) {
  if (world.config == nullptr || !world.config->GetBool("verbose") || world.logger == nullptr) return;
  world.logger->Warn().Msg("completion: " + io::ReplaceControls(message));
}

std::string Scalar(const doc::Value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_int()) return std::to_string(v.as_int());
  return {};
}

// Every record at `path` below `at`, lists on the way flattened.
void RecordsAt(const doc::Value& at, std::string_view path, std::vector<const doc::Value*>& out) {
  if (at.is_list()) {
    for (const doc::Value& item : at.as_list()) RecordsAt(item, path, out);
    return;
  }
  if (path.empty()) {
    out.push_back(&at);
    return;
  }
  size_t dot = path.find('.');
  const doc::Value* member = at.find(path.substr(0, dot));
  if (member != nullptr) RecordsAt(*member, dot == std::string_view::npos ? "" : path.substr(dot + 1), out);
}

std::string Label(const doc::Value& record, std::string_view members) {
  std::string out;
  while (!members.empty()) {
    size_t space = members.find(' ');
    const doc::Value* m = record.find(members.substr(0, space));
    if (std::string text = m != nullptr ? Scalar(*m) : ""; !text.empty()) out += (out.empty() ? "" : " ") + text;
    members = space == std::string_view::npos ? "" : members.substr(space + 1);
  }
  return out;
}

// The value of placeholder `name` among the arguments already given, or nullopt.
std::optional<std::string> Given(const std::vector<std::string_view>& placeholders, const cli::Args& args,
                                 std::string_view name) {
  for (size_t i = 0; i < args.size() && i < placeholders.size(); ++i)
    if (placeholders[i] == name) return args[i];
  return std::nullopt;
}

// In the child: the token the profile holds (renewed only where nobody is asked),
// the list, the cache. What it returns is the list's encoding, or an error line.
std::string Fetch(const LiveDeps& deps, const api::Operation& list, const std::vector<std::string>& list_args,
                  const api::ArgSource& source, const std::string& match_value, const std::string& key,
                  const ListCache& cache) {
  const auth::AuthWorld& world = *deps.world;
  auto handler = deps.auth->resolveAuthHandler();
  if (!handler) return std::string(kErrorMark) + handler.error().text();
  auto token = (*handler)->UnattendedToken(auth::RefreshLogger(world));
  if (!token) return std::string(kErrorMark) + token.error().text();
  // Carrying its own Authorization, the request never reaches the handler's login.
  std::string authorization = auth::NormalizeTokenType(token->TokenType) + " " + token->AccessToken;
  deps.runtime->hooks->before[std::string(list.key)].push_back(
      [authorization](std::string_view, const config::Store&, http::Request& req) {
        req.headers.Set("Authorization", authorization);
        req.timeout = kRequestLimit;
      });
  config::Store params;
  auto result = api::CallOperation(*deps.runtime, list, list_args, params);
  if (!result) return std::string(kErrorMark) + result.error().text();
  CachedList fetched{result->result ? CandidatesIn(*result->result, source, match_value) : std::vector<Candidate>{},
                     world.now()};
  if (auto st = cache.Write(key, fetched); !st) return std::string(kErrorMark) + st.error().text();
  return EncodeList(key, fetched);
}

}  // namespace

std::vector<Candidate> CandidatesIn(const doc::Value& answer, const api::ArgSource& source,
                                    std::string_view match_value) {
  std::vector<const doc::Value*> records;
  RecordsAt(answer, source.items, records);
  std::vector<Candidate> out;
  std::set<std::string, std::less<>> seen;
  for (const doc::Value* r : records) {
    if (!source.match.empty()) {
      const doc::Value* m = r->find(source.match);
      if (m == nullptr || Scalar(*m) != match_value) continue;
    }
    const doc::Value* id = source.id.empty() ? r : r->find(source.id);
    std::string value = id != nullptr ? io::ReplaceControls(Scalar(*id)) : "";
    // A value with a space would be two words to the shell; the service's ids have none.
    if (value.empty() || value.find(' ') != std::string::npos || !seen.insert(value).second) continue;
    out.push_back({std::move(value), io::ReplaceControls(Label(*r, source.label))});
  }
  return out;
}

std::string ListKey(const auth::AuthWorld& world, const api::Operation& list, const std::vector<std::string>& args) {
  std::string key = auth::GetCacheKeyPrefix(world);
  key += '\n';
  key += world.config->GetString(list.base == api::Base::Api ? "server" : "observability-server");
  key += '\n';
  key += list.key;
  for (const std::string& a : args) key += "\n" + a;
  return key;
}

cli::Completions CompleteIds(const LiveDeps& deps, const api::Operation& op, const cli::Args& args,
                             std::string_view partial) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string_view> placeholders = api::Placeholders(op);
  if (args.size() >= placeholders.size()) return cli::Completions{{}, cli::kCompDirectiveNoFileComp};
  const api::ArgSource* source = api::FindArgSource(op.group, placeholders[args.size()]);
  if (source == nullptr) return Nothing();
  if (source->list.empty()) return cli::Completions{{}, cli::kCompDirectiveNoFileComp};  // free text
  const api::Operation* list = api::FindOperation(source->list);
  if (list == nullptr) return Nothing();
  std::vector<std::string> list_args;
  for (std::string_view p : api::Placeholders(*list)) {
    auto given = Given(placeholders, args, p);
    if (!given) return Nothing();
    list_args.push_back(std::move(*given));
  }
  std::string match_value;
  if (!source->match.empty()) {
    auto given = Given(placeholders, args, source->match);
    if (!given) return Nothing();
    match_value = std::move(*given);
  }

  const auth::AuthWorld& world = *deps.world;
  std::vector<std::string> key_args = list_args;
  if (!source->match.empty()) key_args.push_back(std::string(source->match) + "=" + match_value);
  const std::string key = ListKey(world, *list, key_args);
  ListCache cache(world.cache_file.empty() ? std::filesystem::path() : world.cache_file.parent_path());
  std::optional<CachedList> cached = cache.Read(key);
  auto now = world.now();
  if (cached && cached->fetched <= now && now - cached->fetched < CacheTtl(*world.config))
    return Offer(cached->candidates, partial);
  // Only a profile that already holds a token: completion never logs anyone in.
  if (auth::tokenFromCache(world, auth::GetCacheKeyPrefix(world)).AccessToken.empty()) {
    Report(world, "the profile holds no token; any other command logs in");
    return cached ? Offer(cached->candidates, partial) : Nothing();
  }
  auto wait =
      kListWait - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  auto answer = sys::RunDetached([&] { return Fetch(deps, *list, list_args, *source, match_value, key, cache); }, wait,
                                 kBackgroundLimit);
  if (answer) {
    if (auto fetched = DecodeList(key, *answer)) return Offer(fetched->candidates, partial);
    Report(world, std::string_view(*answer).substr(answer->starts_with(kErrorMark) ? kErrorMark.size() : 0));
  } else {
    Report(world, "the list did not come within the time a Tab may take; it is fetched for the next one");
  }
  // A list past its time is still better than nothing while the new one is on its way.
  return cached ? Offer(cached->candidates, partial) : Nothing();
}

}  // namespace nv::complete
