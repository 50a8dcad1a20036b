#include "provision/fetch_key.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doc/base64.hpp"
#include "io/writer.hpp"
#include "provision/configurer/repository.hpp"

namespace nv::provision {
namespace {

// The armor header line of an OpenPGP public key block, up to "KEY" (RFC 4880, 6.2).
constexpr std::string_view kArmorHeader = "-----BEGIN PGP PUBLIC KEY";
constexpr std::string_view kBeginLine = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view kEndLine = "-----END PGP PUBLIC KEY BLOCK-----";

// RFC 4880, 6.1.
uint32_t Crc24(std::string_view data) {
  uint32_t crc = 0xB704CE;
  for (unsigned char c : data) {
    crc ^= static_cast<uint32_t>(c) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if ((crc & 0x1000000) != 0) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

// The whole armored public key block at the start of `text` (up to its END
// line), or why there is none: apt and rpm would take a cut or garbled key for
// a key and fail later, naming neither the key nor the server.
Result<std::string> WholeKeyBlock(std::string_view text) {
  if (!text.starts_with(kBeginLine)) return Fail("no BEGIN line of a public key block");
  size_t end = text.find("\n" + std::string(kEndLine));
  if (end == std::string_view::npos) return Fail("the block has no END line (cut short?)");
  std::string_view inner = text.substr(kBeginLine.size(), end + 1 - kBeginLine.size());
  // Armor headers ("Comment: ...") up to the first empty line, then the base64 body and its checksum.
  size_t blank = inner.find("\n\n");
  size_t blank_crlf = inner.find("\n\r\n");
  if (blank == std::string_view::npos && blank_crlf == std::string_view::npos)
    return Fail("the block has no empty line before its data");
  size_t body_start = std::min(blank == std::string_view::npos ? inner.size() : blank + 2,
                               blank_crlf == std::string_view::npos ? inner.size() : blank_crlf + 3);
  std::string_view body = inner.substr(body_start);
  std::string data_text, crc_text;
  while (!body.empty()) {
    size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("=")) {
      crc_text = line.substr(1);
    } else {
      data_text += line;
    }
  }
  auto data = doc::Base64Decode(data_text);
  if (!data || data->empty()) return Fail("the block's data is not base64");
  // The first packet is a public key: tag 6, in the old or the new packet format.
  const auto first = static_cast<unsigned char>((*data)[0]);
  if (!((first & 0xFC) == 0x98 || first == 0xC6)) return Fail("the block does not start with a public key");
  if (!crc_text.empty()) {
    auto crc = doc::Base64Decode(crc_text);
    if (!crc || crc->size() != 3) return Fail("the block's checksum is not base64");
    uint32_t want = (static_cast<uint32_t>(static_cast<unsigned char>((*crc)[0])) << 16) |
                    (static_cast<uint32_t>(static_cast<unsigned char>((*crc)[1])) << 8) |
                    static_cast<uint32_t>(static_cast<unsigned char>((*crc)[2]));
    if (Crc24(*data) != want) return Fail("the block's checksum does not match its data");
  }
  return std::string(text.substr(0, end + 1 + kEndLine.size())) + "\n";
}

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
  auto block = WholeKeyBlock(body.text);
  if (!block) return Fail(url + " did not serve a whole armored public key: " + block.error().text());
  return std::move(*block);
}

}  // namespace nv::provision
