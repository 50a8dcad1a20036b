#include "provision/fetch_key.hpp"

#include <gtest/gtest.h>

#include <string>

#include "provision/fake_host_test_support.hpp"
#include "standin/server.hpp"

namespace nv::provision {
namespace {

constexpr char kKey[] =
    "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZ0123456789\n=abcd\n-----END PGP PUBLIC KEY BLOCK-----\n";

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

TEST(FetchKey, CutsTheBodyAtOneMebibyte) {
  standin::Server server;
  std::string big = std::string(kKey) + std::string(kMaxKeySize, 'x');
  server.On("GET", "/yum/pubkey.gpg", Text(200, big));
  http::Client client;
  auto key = FetchKey(&client, server.base_url());
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(key->size(), kMaxKeySize);
  EXPECT_EQ(*key, big.substr(0, kMaxKeySize));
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
