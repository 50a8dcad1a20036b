/*
 * Gathers the active profile and its cached token into one document, then hands that to the
 * formatter or turns it into lines for people. Both forms read the same fields, so they cannot
 * disagree on the state; the text goes back to the settings store only to word where the choice
 * came from. A profile that is not configured brings a notice on standard error, but the status is
 * still printed and the command succeeds.
 */
#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "auth/token_cache.hpp"
#include "config/config_file.hpp"
#include "errors/classify.hpp"
#include "io/visible_text.hpp"

namespace nv::auth {

namespace {

struct Choice {
  std::string source;  // the document's word
  std::string said;    // the same for people
};

// Where the `profile` setting got its value: the layers of the settings store.
Choice ProfileChoice(const AuthWorld& world) {
  const config::Store& cfg = *world.config;
  switch (cfg.Source("profile")) {
    case config::Layer::Flag: return {"flag", "chosen by --profile"};
    case config::Layer::Environment: return {"environment", "chosen by " + cfg.EnvVarName("profile")};
    case config::Layer::File: {
      // The file is looked up again only to name it; when none is found, the sentence simply ends
      // without a path.
      auto file = config::FindConfigFile(world.config_dir, "config");
      return {"settings", "chosen by the settings file" + (file ? " " + file->path.string() : std::string())};
    }
    case config::Layer::Explicit: return {"program", "chosen by the program"};
    default: return {"default", "the default"};
  }
}

// A missing key and an empty value both become null, so a reader of the document has one case to
// test for.
doc::Value StringOrNull(const Profile& profile, std::string_view key) {
  auto it = profile.find(key);
  return it == profile.end() || it->second.empty() ? doc::Value() : doc::Value(it->second);
}

// What the status says, one document for -o json/yaml and for the text alike.
doc::Value StatusDocument(const AuthWorld& world) {
  const config::Store& cfg = *world.config;
  // Both halves are needed: with only the id set, the status still reports a profile. With both
  // set, profile is null and configured is true without looking the name up.
  const bool from_environment = cfg.IsSet("access-token-id") && cfg.IsSet("access-token-secret");
  const std::string name = ActiveProfileName(world);
  Profile profile = GetProfile(world);

  doc::Map d;
  d.append("profile", from_environment ? doc::Value() : doc::Value(name));
  d.append("source",
           doc::Value(from_environment ? std::string("environment-credentials") : ProfileChoice(world).source));
  d.append("configured", doc::Value(from_environment || ProfileExists(world, name)));
  d.append("type", StringOrNull(profile, "type"));
  d.append("organization_id", StringOrNull(profile, "organization_id"));

  // The entry get-token would use; reading it never logs in.
  Token token;
  // Without a cache the token stays empty and is reported like a cache miss.
  if (world.cache != nullptr) token = tokenFromCache(world, GetCacheKeyPrefix(world));
  doc::Map t;
  // An empty access token stands for a miss, and this flag gates the other three fields: a miss
  // gives a null expires, and false for valid and refreshable.
  const bool cached = !token.AccessToken.empty();
  t.append("cached", doc::Value(cached));
  // A cached token without an expiry also gives null, so expires has to be read together with
  // cached.
  t.append("expires", cached && token.Expiry ? doc::Value(FormatExpiry(token.Expiry)) : doc::Value());
  t.append("valid", doc::Value(cached && token.Valid(world.now())));
  t.append("refreshable", doc::Value(cached && !token.RefreshToken.empty()));
  d.append("token", doc::Value(std::move(t)));
  return doc::Value(std::move(d));
}

// Accepts a null pointer and values of other types, so the result of find can be passed straight
// in; all of these read as empty.
std::string Text(const doc::Value* v) {
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}
bool Flag(const doc::Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }

// The order of the checks matters. A missing expiry is handled first, because the later answers
// all print a date. For example, cached true, valid false and refreshable true gives "cached,
// expired at ...; the next command refreshes it".
std::string TokenText(const doc::Value& token) {
  if (!Flag(token.find("cached"))) return "none cached";
  const std::string expires = Text(token.find("expires"));
  if (expires.empty()) return "cached, does not expire";
  if (Flag(token.find("valid"))) return "cached, valid until " + expires;
  if (Flag(token.find("refreshable"))) return "cached, expired at " + expires + "; the next command refreshes it";
  return "cached, expired at " + expires;
}

void WriteText(const AuthWorld& world, const doc::Value& d) {
  const config::Store& cfg = *world.config;
  std::string profile;
  // StatusDocument leaves profile null just when the environment credentials are used, so null
  // selects this wording.
  if (d.find("profile")->is_null()) {
    profile =
        "none: " + cfg.EnvVarName("access-token-id") + " and " + cfg.EnvVarName("access-token-secret") + " are used";
  } else {
    profile = Text(d.find("profile")) + " (" + ProfileChoice(world).said + ")";
    if (!Flag(d.find("configured"))) profile += ", not configured";
  }
  std::string out = "Profile:       " + profile + "\n";
  if (std::string type = Text(d.find("type")); !type.empty()) out += "Type:          " + type + "\n";
  if (std::string org = Text(d.find("organization_id")); !org.empty()) out += "Organization:  " + org + "\n";
  out += "Token:         " + TokenText(*d.find("token")) + "\n";
  // Type and organization come from stored data and could hold control characters, which are
  // replaced before they reach the terminal; the line breaks built above have to survive, hence
  // the second argument.
  world.streams->out->Write(io::ReplaceControls(out, "\n"));
  world.streams->out->Flush();
}

Status ShowStatus(const AuthWorld& world, output::ResponseFormatter& formatter) {
  doc::Value d = StatusDocument(world);
  // With environment credentials configured is true, so the null profile never gets into this
  // message. Standard error keeps the notice out of a document that is being parsed.
  if (!Flag(d.find("configured"))) {
    world.streams->err->Write(io::ReplaceControls("Profile " + Quote(Text(d.find("profile"))) +
                                                  " is not configured. Use `" + world.program_name +
                                                  " auth add-profile` to add it.") +
                              "\n");
    world.streams->err->Flush();
  }
  // -o json or yaml and -q take the document as every other result does; people get lines.
  const config::Store& cfg = *world.config;
  const std::string format = cfg.GetString("output-format");
  // A query selects from the document, so it takes this path even when the format is neither json
  // nor yaml.
  if (format == "json" || format == "yaml" || !cfg.GetString("query").empty()) {
    if (auto st = formatter.Format(d); !st) return Fail(Wrap("status", ErrKind::Internal, st.error()));
    return {};
  }
  WriteText(world, d);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> StatusCommand(const AuthWorld& world, output::ResponseFormatter& formatter) {
  // The handler keeps references to world and formatter, so both must outlive the returned
  // command.
  auto cmd = std::make_unique<cli::Command>("status", "Show the active authentication profile and its token",
                                            [&world, &formatter](cli::Command& c, const cli::Args&) -> Status {
                                              c.silence_usage = true;
                                              return ShowStatus(world, formatter);
                                            });
  cmd->args = cli::NoArgs();
  cmd->setup = [](cli::Command& c) {
    c.long_desc =
        "Show the profile commands use now and why (--profile, NORVANE_PROFILE, the settings file, or the default), "
        "its auth type and organization, and whether a token is cached for it and until when.\n"
        "\n"
        "It only reads: it never logs in and never asks anything. With -o json or -o yaml it prints the same as a "
        "document.";
    c.example =
        "  norvane auth status\n"
        "  norvane auth status -o json";
  };
  return cmd;
}

}  // namespace nv::auth
