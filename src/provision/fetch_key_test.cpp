#include "provision/fetch_key.hpp"

#include <gtest/gtest.h>

#include <string>

#include "provision/fake_host_test_support.hpp"
#include "standin/server.hpp"

namespace nv::provision {
namespace {

constexpr const char* kKey = provision::testing::kTestPublicKey;

standin::Answer Text(int status, std::string body, std::string type = "application/pgp-keys") {
  return {.status = status, .content_type = std::move(type), .body = std::move(body)};
}

TEST(FetchKey, ReturnsTheArmoredKey) {
  standin::Server server;
  server.On("GET", "/yum/pubkey.gpg", Text(200, kKey));
  http::Client client;
  auto key = FetchKey(&client, server.base_url());
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(*key, kKey);
  // Without a client of the caller's, a default one does the same.
  auto again = FetchKey(nullptr, server.base_url() + "/");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, kKey);
}

TEST(FetchKey, RefusesWhatIsNotAKey) {
  standin::Server server;
  http::Client client;
  std::string url = server.base_url() + "/yum/pubkey.gpg";

  server.On("GET", "/yum/pubkey.gpg", Text(200, "<html><body>Welcome</body></html>", "text/html"));
  auto html = FetchKey(&client, server.base_url());
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().text(), url + " did not serve an armored public key");

  // A private key block is armored too, but not what we asked for.
  server.On("GET", "/yum/pubkey.gpg", Text(200, "-----BEGIN PGP PRIVATE KEY BLOCK-----\n"));
  auto priv = FetchKey(&client, server.base_url());
  ASSERT_FALSE(priv);
  EXPECT_EQ(priv.error().text(), url + " did not serve an armored public key");

  server.On("GET", "/yum/pubkey.gpg", Text(403, "<Error>AccessDenied</Error>", "application/xml"));
  auto forbidden = FetchKey(&client, server.base_url());
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().text(), "fetch " + url + ": 403 Forbidden");

  server.On("GET", "/yum/pubkey.gpg", Text(404, "not here", "text/plain"));
  auto missing = FetchKey(&client, server.base_url());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "fetch " + url + ": 404 Not Found");
}

TEST(FetchKey, ReadsAtMostOneMebibyteAndKeepsOnlyTheKeyBlock) {
  standin::Server server;
  http::Client client;
  // What follows the block is not written to the machine.
  server.On("GET", "/yum/pubkey.gpg", Text(200, std::string(kKey) + std::string(kMaxKeySize, 'x')));
  auto key = FetchKey(&client, server.base_url());
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(*key, kKey);
  // A block whose END line lies past the first MiB is cut short, and refused.
  std::string key_text = kKey;
  std::string padded =
      key_text.substr(0, 38) + "Comment: " + std::string(kMaxKeySize, 'c') + "\n" + key_text.substr(38);
  server.On("GET", "/yum/pubkey.gpg", Text(200, padded));
  auto cut = FetchKey(&client, server.base_url());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), server.base_url() +
                                    "/yum/pubkey.gpg did not serve a whole armored public key: the "
                                    "block has no END line (cut short?)");
}

// Only a whole, readable public key block is written to the machine: apt would
// take anything else for a key and fail later without naming it.
TEST(FetchKey, RefusesAKeyBlockThatIsNotWhole) {
  const std::string key = kKey;
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string out = key;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  const struct {
    const char* name;
    std::string body;
    std::string why;
  } cases[] = {
      {"only the start of the BEGIN line", "-----BEGIN PGP PUBLIC KEY", "no BEGIN line of a public key block"},
      {"cut short", key.substr(0, key.size() / 2), "the block has no END line (cut short?)"},
      {"no empty line", replace("-----\n\n", "-----\n"), "the block has no empty line before its data"},
      {"garbled data", replace("mDMEay", "m!MEay"), "the block's data is not base64"},
      {"a checksum that does not match", replace("=5psX", "=5psY"), "the block's checksum does not match its data"},
      {"not a public key", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\naGVsbG8=\n-----END PGP PUBLIC KEY BLOCK-----\n",
       "the block does not start with a public key"},
  };
  standin::Server server;
  http::Client client;
  for (const auto& c : cases) {
    server.On("GET", "/yum/pubkey.gpg", Text(200, c.body));
    auto got = FetchKey(&client, server.base_url());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(),
              server.base_url() + "/yum/pubkey.gpg did not serve a whole armored public key: " + c.why)
        << c.name;
  }
  // Without its checksum line (newer gpg leaves it out) the block is whole.
  server.On("GET", "/yum/pubkey.gpg", Text(200, replace("=5psX\n", "")));
  EXPECT_TRUE(FetchKey(&client, server.base_url())) << "no checksum";
}

TEST(FetchKey, TransportFailureNamesTheURL) {
  std::string base = "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort());
  http::Client client;
  auto key = FetchKey(&client, base);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().text().rfind("fetch " + base + "/yum/pubkey.gpg: ", 0), 0u) << key.error().text();
  EXPECT_NE(key.error().text().find("refused"), std::string::npos) << key.error().text();
}

}  // namespace
}  // namespace nv::provision
