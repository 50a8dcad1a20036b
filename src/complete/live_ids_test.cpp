// Ids completed from the service: the program run in-process against the demo
// service on loopback, through `__complete` as the shells call it.
#include "complete/live_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "standin/demo_api.hpp"
#include "standin/server.hpp"
#include "support/app_harness.hpp"

namespace nv::complete {
namespace {

using namespace std::chrono_literals;

constexpr char kClusters[] =
    "b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c\tproduction\n"
    "0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f\tstaging\n"
    "8f14e45f-ceea-467f-a0e6-1d2b3c4d5e6f\tdevelopment\n:4\n";

class LiveIds : public ::testing::Test {
 protected:
  LiveIds() {
    standin::AddDemoApi(server_);
    const std::string base = server_.base_url();
    app_.env.Set("NORVANE_SERVER", base + "/v1");
    app_.env.Set("NORVANE_OBSERVABILITY_SERVER", base);
  }

  testing::RunResult Complete(std::vector<std::string> words) {
    words.insert(words.begin(), "__complete");
    return app_.Run(words);
  }
  long Requests(std::string_view path) const {
    auto all = server_.requests();
    return std::ranges::count_if(all, [&](const standin::Recorded& r) { return r.path == path; });
  }
  std::filesystem::path CacheFolder() const { return app_.cache_dir() / "completion"; }
  // A list file in place (not the temporary it is written to first).
  bool CacheHoldsAList() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(CacheFolder(), ec))
      if (!e.path().filename().string().starts_with(".")) return true;
    return false;
  }

  standin::Server server_;
  testing::AppHarness app_;
};

// No token cached for the profile: no request at all (no login, no grant), the
// shell's default, and a word about it only with --verbose. Once any command has
// logged in, the list comes from the service and then from the cache.
TEST_F(LiveIds, OnlyWithATokenTheProfileHoldsThenFromTheCache) {
  app_.UseAccessToken(server_.base_url(), std::string(standin::kDemoOrganizationId));
  auto cold = Complete({"clusters", "describe", ""});
  EXPECT_EQ(cold.out, ":0\n");
  EXPECT_EQ(cold.err, "");
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().path;
  auto verbose = Complete({"--verbose", "clusters", "describe", ""});
  EXPECT_EQ(verbose.out, ":0\n");
  EXPECT_NE(verbose.err.find("completion: the profile holds no token"), std::string::npos) << verbose.err;
  EXPECT_TRUE(server_.requests().empty());

  ASSERT_EQ(app_.Run({"organization", "describe"}).code, 0);
  auto first = Complete({"clusters", "describe", ""});
  EXPECT_EQ(first.out, kClusters);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(Requests("/v1/clusters"), 1);
  EXPECT_EQ(Complete({"clusters", "describe", "0c"}).out, "0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f\tstaging\n:4\n");
  EXPECT_EQ(Requests("/v1/clusters"), 1) << "the second Tab costs no request";
  // Hand-written commands that take a cluster id offer the same list.
  EXPECT_EQ(Complete({"clusters", "kubeconfig", ""}).out, kClusters);
  EXPECT_EQ(Complete({"clusters", "add-self-managed-node", ""}).out, kClusters);
  EXPECT_EQ(Requests("/v1/clusters"), 1);
  // The list of another level takes the argument before it; a full line offers nothing more.
  EXPECT_EQ(Complete({"clusters", "fleets", "describe", "b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c", ""}).out,
            "workers\tconservative\ngpu\taggressive\n:4\n");
  EXPECT_EQ(Complete({"clusters", "describe", "x", ""}).out, ":4\n");
  // Free text has nothing to list, and no file names either.
  EXPECT_EQ(Complete({"logs", "query", ""}).out, ":4\n");
}

// A service slower than the budget: the Tab answers without it, the list still
// lands in the cache, and the next Tab is served from there. Once that list is
// old, it is what the Tab offers while the slow service works on a new one.
TEST_F(LiveIds, ASlowServiceCostsNoMoreThanTheBudgetAndFillsTheCache) {
  app_.UseAccessToken(server_.base_url(), std::string(standin::kDemoOrganizationId));
  app_.env.Set("NORVANE_COMPLETION_CACHE_TTL", "1s");
  ASSERT_EQ(app_.Run({"organization", "describe"}).code, 0);
  server_.SetDelay(5s);
  auto slow = Complete({"clusters", "describe", ""});
  EXPECT_EQ(slow.out, ":0\n") << "answered before the service";
  EXPECT_EQ(slow.err, "");
  EXPECT_EQ(Requests("/v1/clusters"), 1);
  for (int i = 0; i < 300 && !CacheHoldsAList(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(CacheHoldsAList()) << "the list fetched after the answer is kept";
  EXPECT_EQ(Complete({"clusters", "describe", ""}).out, kClusters);
  EXPECT_EQ(Requests("/v1/clusters"), 1);

  std::this_thread::sleep_for(1100ms);  // the list is now older than the setting allows
  auto stale = Complete({"clusters", "describe", ""});
  EXPECT_EQ(stale.out, kClusters) << "the old list while the new one is on its way";
  EXPECT_EQ(Requests("/v1/clusters"), 2);
}

// A browser profile whose token has run out and whose refresh is refused: the
// refresh grant is tried, the browser never (no authorisation request, no
// BROWSER run), and the line stays clean.
TEST_F(LiveIds, ABrowserProfileIsNeverLoggedInByCompletion) {
  const std::string base = server_.base_url();
  app_.home.Write("config/norvane/credentials.json", R"({"profiles":{"default":{"type":"user","organization_id":")" +
                                                         std::string(standin::kDemoOrganizationId) +
                                                         R"(","auth_server":")" + base + R"("}}})");
  app_.home.Write("cache/norvane/cache.json",
                  R"({"profiles":{"default":{"token":"expired","type":"Bearer","refresh":"refused",)"
                  R"("expires":"2001-01-01T00:00:00Z"}}})");
  const auto opened = app_.home.path() / "browser-opened";
  auto browser = app_.home.Write("browser.sh", "#!/bin/sh\ntouch '" + opened.string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  app_.env.Set("BROWSER", browser.string());

  auto r = Complete({"clusters", "describe", ""});
  EXPECT_EQ(r.out, ":0\n");
  EXPECT_EQ(r.err, "");
  auto all = server_.requests();
  EXPECT_TRUE(std::ranges::any_of(all, [](const standin::Recorded& q) {
    return q.path.ends_with("/token") && q.body.find("grant_type=refresh_token") != std::string::npos;
  }));
  EXPECT_FALSE(std::ranges::any_of(all, [](const standin::Recorded& q) { return q.path.ends_with("/auth"); }));
  EXPECT_EQ(Requests("/v1/clusters"), 0);
  EXPECT_FALSE(std::filesystem::exists(opened));
}

}  // namespace
}  // namespace nv::complete
