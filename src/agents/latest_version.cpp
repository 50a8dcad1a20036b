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
  auto manifest = doc::ParseJson(body.text());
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
