/*
 * Adds a credentials profile, or replaces one, from the options of a command. AddProfile
 * normalizes the name, settles whether an existing profile may be replaced, has CollectValues
 * gather the values and saves last, so a refusal on the way leaves the store alone. Keys and
 * positional arguments are matched by position, with the profile name as argument 0.
 */
#include <algorithm>
#include <utility>

#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "errors/classify.hpp"
#include "io/confirm.hpp"
#include "io/visible_text.hpp"
#include "output/formatter.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kOp = "add-profile";

// Option spelling to stored spelling: "token-secret" becomes "token_secret". SecretStdinFlag goes
// the other way.
std::string Underscored(std::string_view key) {
  std::string out(key);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// Every value first, then the store: a run that fails half-way must leave
// neither the file nor the in-memory profiles changed.
Result<std::vector<std::pair<std::string, std::string>>> CollectValues(SecretSources& secrets,
                                                                      const AddProfileOptions& opts) {
  std::vector<std::pair<std::string, std::string>> values;
  // An empty option is left out instead of being saved as "", so re-adding a profile keeps the
  // value already stored under that key.
  if (!opts.type.empty()) values.emplace_back("type", opts.type);
  if (!opts.auth_server.empty()) values.emplace_back("auth_server", opts.auth_server);
  if (!opts.api_server.empty()) values.emplace_back("api_server", opts.api_server);
  if (!opts.observability_server.empty()) values.emplace_back("observability_server", opts.observability_server);
  if (!opts.default_output_format.empty()) {
    // Checked ahead of the loop, so a bad format is refused before a secret is asked for.
    if (auto st = output::CheckOutputFormat(opts.default_output_format, kOp); !st) return Fail(st.error());
    values.emplace_back("output_format", opts.default_output_format);
  }
  for (size_t i = 0; i < opts.keys.size(); ++i) {
    const std::string& key = opts.keys[i];
    // Argument 0 is the name, so keys[0] takes args[1].
    size_t index = i + 1;
    if (!secretProfileKey(key)) {
      // A plain key without an argument is saved as an empty string; the argument count has to be
      // checked by the caller.
      values.emplace_back(Underscored(key), index < opts.args.size() ? opts.args[index] : std::string());
      continue;
    }
    auto secret = resolveSecretValue(secrets, key, SecretStdinFlag(key), opts.stdin_keys.contains(key), opts.args,
                                     index);
    if (!secret) return Fail(secret.error());
    values.emplace_back(Underscored(key), std::move(*secret));
  }
  return values;
}

// Replacing a profile loses its credentials: a person at the terminal is asked
// first (before any secret is typed); a script has to say so with --force.
Status ConfirmReplace(SecretSources& secrets, const std::string& name) {
  if (!secrets.stdin_is_terminal || secrets.in == nullptr || secrets.err == nullptr) {
    return Fail(CommandError(kOp, ErrKind::Conflict, "profile " + Quote(name) + " already exists",
                             "Add --force to replace it."));
  }
  // The name may hold control characters, which are replaced before it reaches the terminal. The
  // final false makes plain Enter mean no.
  if (!io::Confirm(*secrets.in, *secrets.err,
                   "Profile " + io::ReplaceControls(Quote(name)) + " already exists. Replace it?", false)) {
    return Fail(CommandError(kOp, ErrKind::Conflict, "profile " + Quote(name) + " was left as it is"));
  }
  return {};
}

}  // namespace

std::string SecretStdinFlag(std::string_view key) {
  std::string flag(key);
  std::replace(flag.begin(), flag.end(), '_', '-');
  return flag + "-stdin";
}

Status AddProfile(const AuthWorld& world, SecretSources& secrets, const AddProfileOptions& opts) {
  if (opts.args.empty()) return Fail(Wrap(kOp, ErrKind::Usage, Error::New("a profile name is required")));
  // The lookup needs the normalized name: "CI" has to find a stored "ci".
  const std::string name = ProfileName(opts.args[0]);
  if (!opts.force && ProfileExists(world, name)) {
    if (auto st = ConfirmReplace(secrets, name); !st) return st;
  }
  auto values = CollectValues(secrets, opts);
  if (!values) return Fail(values.error());

  if (auto st = SaveProfile(world, name, *values); !st) {
    return Fail(Wrap(kOp, ErrKind::Internal, st.error()));
  }
  return {};
}

}  // namespace nv::auth
