/*
 * Checks the path from settings text to client limits, from parsing a single size up to a real
 * exchange that hits its limit. Settings builds a store over a map instead of the process
 * environment, so the shell that runs the tests does not affect them. The other tests inspect the
 * returned options or the error, and the last one hands the options to a client through a
 * callback.
 */
#include "config/http_settings.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "sys/environment.hpp"
#include "errors/classify.hpp"
#include "standin/raw_server.hpp"

namespace nv::config {
namespace {

// The store is given the address of `env`, so each test declares its environment first and keeps
// it alive as long as the store. Without a `file` argument the file layer is an empty map.
std::unique_ptr<config::Store> Settings(const sys::MapEnvironment& env, doc::Value file = doc::Value(doc::Map())) {
  auto store = std::make_unique<config::Store>(&env);
  store->SetEnvPrefix("NORVANE");
  store->AutomaticEnv();
  store->SetFileValues(std::move(file));
  return store;
}

TEST(ClientSettings, UnsetKeepsTheDefaultsAndValuesComeFromEnvironmentOrFile) {
  sys::MapEnvironment none;
  auto defaults = ClientOptionsFromSettings(nullptr, "ca.pem", "auth server");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->ca_file, "ca.pem");
  EXPECT_EQ(defaults->server, "auth server");
  EXPECT_EQ(defaults->connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(defaults->stall_timeout, std::chrono::seconds(120));
  EXPECT_EQ(defaults->max_body, uint64_t{512} << 20);
  auto empty = Settings(none);
  auto same = ClientOptionsFromSettings(empty.get(), "", "API server");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->stall_timeout, defaults->stall_timeout);
  EXPECT_EQ(same->max_body, defaults->max_body);

  // The keys are looked up with the prefix, in upper case and with "_" for "-". The "0" must
  // arrive as a real zero and not fall back to the default of 120 seconds.
  sys::MapEnvironment env{{"NORVANE_CONNECT_TIMEOUT", "1.5s"}, {"NORVANE_STALL_TIMEOUT", "0"}};
  doc::Map file;
  // The file holds an integer, not text. ClientOptionsFromSettings reads it through GetString, so
  // ParseSize sees plain digits without a unit.
  file.append("max-response-size", doc::Value(int64_t{1} << 30));
  auto set = Settings(env, doc::Value(std::move(file)));
  auto options = ClientOptionsFromSettings(set.get(), "", "API server");
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_EQ(options->connect_timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(options->stall_timeout, std::chrono::milliseconds(0));
  EXPECT_EQ(options->max_body, uint64_t{1} << 30);
}

TEST(ClientSettings, SizesWithAndWithoutUnits) {
  // The refused texts fail at different steps: "MiB" and "-1" have no number to read, "12XB" and
  // "1.5GiB" leave an unknown unit, and 99999999999 fits in 64 bits until it is multiplied by
  // 2^40.
  struct Case {
    std::string text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"1048576", 1 << 20},  {"512MiB", uint64_t{512} << 20}, {" 2 GiB ", uint64_t{2} << 30},
      {"64KiB", 64 << 10},   {"1MB", 1000000},                {"0", 0},
      {"12XB", std::nullopt}, {"MiB", std::nullopt},          {"-1", std::nullopt},
      {"1.5GiB", std::nullopt}, {"99999999999TiB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSize(c.text), c.bytes);
  }
}

TEST(ClientSettings, ABadValueIsAUsageErrorNamingTheSetting) {
  struct Case {
    std::string var, value, message;
  } cases[] = {
      {"NORVANE_STALL_TIMEOUT", "soon", "invalid stall-timeout \"soon\": time: invalid duration \"soon\""},
      {"NORVANE_CONNECT_TIMEOUT", "-5s", "invalid connect-timeout \"-5s\": a limit cannot be negative"},
      {"NORVANE_MAX_RESPONSE_SIZE", "lots",
       "invalid max-response-size \"lots\": a size is a number of bytes, or one with a unit such as 512MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var);
    sys::MapEnvironment env{{c.var, c.value}};
    auto store = Settings(env);
    auto options = ClientOptionsFromSettings(store.get(), "", "API server");
    ASSERT_FALSE(options);
    const CLIError* rec = options.error().Find<CLIError>();
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ExitCode(), 64);
    EXPECT_EQ(rec->headline(), c.message);
  }
}

// The client reads the settings on its first exchange and applies them to it.
TEST(ClientSettings, AClientBuiltOnTheSettingsKeepsTheirLimits) {
  // The server holds the connection open, so the exchange has to end through the stall limit;
  // 150ms keeps the test short where the default would take two minutes.
  standin::RawServer silent("", standin::RawServer::After::HoldOpen);
  sys::MapEnvironment env{{"NORVANE_STALL_TIMEOUT", "150ms"}};
  auto store = Settings(env);
  // The callback captures `store` by reference, so the store is declared before the client and
  // destroyed after it.
  http::Client client([&] { return ClientOptionsFromSettings(store.get(), "", "API server"); });
  http::Request r;
  r.url = silent.base_url() + "/v1/clusters";
  auto resp = client.Do(r);
  ASSERT_FALSE(resp);
  // The client's raw error becomes the user's message in Classify, which is where the server name,
  // the limit and the setting's name can be checked together.
  auto classified = Classify("ListClusters", nullptr, resp.error(), "norvane");
  EXPECT_EQ(classified->Find<CLIError>()->Message,
            "the API server at 127.0.0.1:" + std::to_string(silent.port()) + " sent nothing for 150ms (stall-timeout)");
}

}  // namespace
}  // namespace nv::config
