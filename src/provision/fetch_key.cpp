#include "provision/fetch_key.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "io/writer.hpp"
#include "provision/configurer/repository.hpp"

namespace nv::provision {
namespace {

// The armor header line of an OpenPGP public key block, up to "KEY" (RFC 4880, 6.2).
constexpr std::string_view kArmorHeader = "-----BEGIN PGP PUBLIC KEY";

// Keeps the first kMaxKeySize bytes of a download and drops the rest.
class CappedWriter final : public io::Writer {
 public:
  void Write(std::string_view chunk) override {
    size_t room = kMaxKeySize - text.size();
    text.append(chunk.substr(0, room));
  }
  std::string text;
};

}  // namespace

Result<std::string> FetchKey(http::Client* client, const std::string& download_base_url) {
  std::unique_ptr<http::Client> own;
  if (client == nullptr) {
    own = std::make_unique<http::Client>(http::ClientOptions{.server = "package server"});
    client = own.get();
  }
  std::string url = configurer::KeyURL(download_base_url);
  CappedWriter body;
  http::Request req{.method = "GET", .url = url};
  req.body_sink = &body;
  auto resp = client->Do(req);
  if (!resp) return Fail(resp.error().Wrap("fetch " + url));
  if (resp->status != 200) return Fail("fetch " + url + ": " + std::to_string(resp->status) + " " + resp->reason);
  if (!body.text.starts_with(kArmorHeader)) return Fail(url + " did not serve an armored public key");
  return std::move(body.text);
}

}  // namespace nv::provision
