#include "agents/latest_version.hpp"

#include <algorithm>

#include "doc/json.hpp"
#include "io/writer.hpp"

namespace nv::agents {
namespace {

constexpr size_t kManifestLimit = 1 << 20;

// Keeps the first `limit` bytes of a body; a manifest has no use for more.
class CappedWriter final : public io::Writer {
 public:
  explicit CappedWriter(size_t limit) : limit_(limit) {}
  void Write(std::string_view chunk) override {
    if (text_.size() < limit_) text_.append(chunk.substr(0, limit_ - text_.size()));
  }
  std::string& text() { return text_; }

 private:
  size_t limit_;
  std::string text_;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first JSON value of `text` with the white space before it: what a
// streaming decoder reads before it stops, leaving whatever follows (a second
// document, a cache's comment) unread. The value itself is only delimited
// here, not checked; text whose value never ends is returned whole, for the
// parser to refuse.
std::string_view FirstJsonValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsJsonSpace(text[i])) ++i;
  if (i == text.size()) return text;
  const char first = text[i];
  if (first != '{' && first != '[' && first != '"') {
    // A number or a literal ends where a delimiter or white space begins.
    while (i < text.size() && !IsJsonSpace(text[i]) &&
           std::string_view(",]}[{\"").find(text[i]) == std::string_view::npos)
      ++i;
    return text.substr(0, i);
  }
  size_t depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return text.substr(0, i + 1);
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return text.substr(0, i + 1);
    }
  }
  return text;
}

}  // namespace

Result<std::string> LatestVersion(const Context& ctx, http::Client& client, const std::string& raw_host) {
  http::Request req;
  req.url = raw_host + "/norvanehq/agents/HEAD/.claude-plugin/marketplace.json";
  std::chrono::milliseconds limit = kHTTPTimeout;
  if (auto left = ctx.Remaining()) limit = std::min(limit, std::max(*left, std::chrono::milliseconds(1)));
  req.timeout = limit;
  CappedWriter body(kManifestLimit);
  req.body_sink = &body;
  if (ctx.Done()) return Fail("GET " + req.url + ": " + ctx.ErrText());
  auto resp = client.Do(req);
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) return Fail("GET " + req.url + ": " + std::to_string(resp->status) + " " + resp->reason);
  // Only the first value counts: what may follow it is not the manifest's.
  auto manifest = doc::ParseJson(FirstJsonValue(body.text()));
  if (!manifest) return std::unexpected(manifest.error());
  if (manifest->is_map()) {
    const doc::Value* plugins = manifest->as_map().find("plugins");
    if (plugins != nullptr && plugins->is_list()) {
      for (const doc::Value& p : plugins->as_list()) {
        if (!p.is_map()) continue;
        const doc::Value* name = p.as_map().find("name");
        const doc::Value* version = p.as_map().find("version");
        if (name != nullptr && name->as_string() == "norvane" && version != nullptr && !version->as_string().empty() &&
            version->is_string())
          return std::string(version->as_string());
      }
    }
  }
  return Fail("the marketplace manifest lists no norvane version");
}

}  // namespace nv::agents
