/*
 * Hooks into three phases of an HTTP client to identify the caller and log each exchange. The
 * request phase sets the identifying headers and stores a logger with its own request id in the
 * exchange's context. The before-send phase stores the start time and logs the request; the
 * response phase reads both back to log the answer with its duration. Logged text is built from
 * copies with secrets hidden, then optionally highlighted and indented, so the exchange itself is
 * not altered.
 */
#include "api/middleware.hpp"

#include "io/ascii.hpp"

#include <charconv>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "api/secrets.hpp"
#include "cli/flag_value_text.hpp"
#include "output/highlight.hpp"

namespace nv::api {

namespace {

using Clock = std::chrono::steady_clock;

// Outgoing requests are always written as HTTP/1.1 at this point; curl may
// still negotiate HTTP/2 underneath, which the response's protocol shows.
constexpr std::string_view kRequestProtocol = "HTTP/1.1";


// One line per header name with its first value, as a name → values map shows them.
std::string HeadersText(const http::Headers& headers) {
  // Names are compared without regard to case, and the first spelling is the one shown. The scan
  // over `shown` is linear, which suits the short header lists of a request.
  std::string out;
  std::vector<std::string_view> shown;
  for (const http::Header& h : headers) {
    bool seen = false;
    for (std::string_view s : shown) seen = seen || io::EqualFold(s, h.name);
    if (seen) continue;
    shown.push_back(h.name);
    out.append(h.name).append(": ");
    out.append(io::EqualFold(h.name, "Authorization") ? kHidden : std::string_view(h.value));
    out.push_back('\n');
  }
  return out;
}

// Secrets are hidden before the line breaks are added, so the JSON text is handed over exactly as
// it was sent.
std::string BodyText(std::string_view body) { return getBody(HideSecretsInJsonText(body)); }

// Highlighting comes before indenting. The other way round, the line prefixes would be treated as
// part of the HTTP text and coloured with it.
std::string Block(const std::string& text, bool color) {
  if (!color) return indent(text);
  std::string highlighted;
  output::Highlight(text, output::Language::Http, highlighted);
  return indent(highlighted);
}

std::string Hex(uint64_t v) {
  // A 64-bit value needs at most 16 hex digits, so the buffer always suffices. to_chars neither
  // pads nor terminates: 255 gives "ff", and the end comes from r.ptr.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string indent(std::string_view text) {
  constexpr std::string_view kReset = "\x1b[0m";
  constexpr std::string_view kPrefix = "  ╎ ";
  // Dropped first: a highlighted block ending in "\n" + reset would otherwise
  // keep its last line break and end in an empty prefixed line.
  if (text.ends_with(kReset)) text.remove_suffix(kReset.size());
  while (text.ends_with('\n')) text.remove_suffix(1);
  // Starting with the prefix gives even an empty text one prefixed line. Further prefixes follow
  // each inner line break; trailing ones are already gone.
  std::string out(kPrefix);
  out.reserve(text.size() + text.size() / 16 + 8);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(kPrefix);
  }
  out.push_back('\n');
  return out;
}

std::string getBody(std::string_view body) {
  if (body.empty()) return {};
  std::string out;
  out.reserve(body.size() + 2);
  out.push_back('\n');
  out.append(body);
  out.push_back('\n');
  return out;
}

void UserAgentMiddleware(http::Client& client, const config::Store& config, std::string version) {
  client.UseRequest([cfg = &config, version = std::move(version)](http::Request& req, http::Context&) -> Status {
    req.headers.Set("User-Agent", cfg->GetString("app-name") + "-cli-" + version);
    req.headers.Set("X-Norvane-Client-Capabilities", "dataplane-v2");
    return {};
  });
}

void LogMiddleware(http::Client& client, const output::Logger& logger, const config::Store& config, bool color) {
  // Request ids only need to tell exchanges apart in one run's log, not to be unguessable.
  auto random = std::make_shared<std::mt19937_64>(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  const output::Logger* base = &logger;
  const config::Store* cfg = &config;

  client.UseRequest([base, random](http::Request&, http::Context& ctx) -> Status {
    // With() is called on the caller's logger for each request, so its current level applies. All
    // requests of this client draw from the one shared generator, which gives successive exchanges
    // different ids.
    ctx.Set(std::string(output::kExchangeLogKey), base->With("request-id", Hex((*random)())));
    return {};
  });

  client.UseBeforeSend([cfg, color](http::Request& req, http::Context& ctx) -> Status {
    // Stored before the verbose check, so the start time is in the context whether or not anything
    // is logged.
    ctx.Set(std::string(kStartKey), Clock::now());
    if (!cfg->GetBool("verbose")) return {};
    const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
    if (log == nullptr || !log->Enabled(output::Level::Debug)) return {};
    // The type is compared by its first 19 characters, the length of "multipart/form-data",
    // because a boundary parameter follows it.
    std::string content_type = req.headers.Get("Content-Type");
    // A form's payload part carries the same members a JSON body would.
    const bool form = !req.body.empty() && io::EqualFold(content_type.substr(0, 19), "multipart/form-data");
    std::string body = form ? getBody(HideSecretsInForm(req.body, content_type)) : BodyText(req.body);
    // getBody already begins with a line break and one more is added here, so two prefixed empty
    // lines separate headers and body. Without a body neither is added.
    std::string text = req.method + " " + req.url + " " + std::string(kRequestProtocol) + "\n" +
                       HeadersText(req.headers) + (body.empty() ? "" : "\n" + body);
    log->Debug().Msg("Making request:\n" + Block(text, color));
    return {};
  });

  client.UseResponse([cfg, color](const http::Request&, http::Response& resp, http::Context& ctx) -> Status {
    if (!cfg->GetBool("verbose")) return {};
    const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
    if (log == nullptr || !log->Enabled(output::Level::Debug)) return {};
    const Clock::time_point* start = ctx.Get<Clock::time_point>(kStartKey);
    // Falls back to zero when no start time was stored, instead of dereferencing null.
    auto elapsed = start == nullptr ? Clock::duration::zero() : Clock::now() - *start;
    std::string status = std::to_string(resp.status);
    if (!resp.reason.empty()) status += " " + resp.reason;
    // The line break after the headers is added even without a body; indent() then removes it
    // again as a trailing one.
    std::string text = resp.protocol + " " + status + "\n" + HeadersText(resp.headers) + "\n" + BodyText(resp.body);
    log->Debug().Msg("Got response in " +
                     cli::FormatGoDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)) + ":\n" +
                     Block(text, color));
    return {};
  });
}

}  // namespace nv::api
