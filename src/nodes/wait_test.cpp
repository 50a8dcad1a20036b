// The waits against the real client and a stand-in node API on loopback; the
// fake clock makes the 5-second ticks and the deadline pass without waiting.
#include "nodes/wait.hpp"

#include <gtest/gtest.h>

#include "standin/node_cluster.hpp"
#include "standin/server.hpp"

namespace nv::nodes {
namespace {

using std::chrono::seconds;

// A new token at every request, as a source does whose tokens keep expiring.
class CountingTokens final : public auth::TokenSource {
 public:
  // With `failure` set, each call to Token fails with that text and issues nothing; without it the
  // numbering starts at tok-1.
  explicit CountingTokens(std::optional<std::string> failure = {}) : failure_(std::move(failure)) {}
  Result<auth::Token> Token() override {
    if (failure_) return Fail(*failure_);
    return auth::Token{.AccessToken = "tok-" + std::to_string(++issued_), .TokenType = "bearer"};
  }

 private:
  std::optional<std::string> failure_;
  int issued_ = 0;
};

class NodeWait : public ::testing::Test {
 protected:
  NodeWait() : cluster(server, "c-1") {
    // The slash added to the base URL must not turn up doubled in the request path, which the
    // first test compares in full.
    auto made = newClusterClient(server.base_url() + "/", std::make_shared<CountingTokens>());
    EXPECT_TRUE(made) << made.error().text();
    client = std::move(*made);
  }
  Deadline After(std::chrono::nanoseconds d) { return Deadline::After(clock, d); }
  // The fake clock starts at the zero time point, so its reading is the time the waits have spent.
  std::chrono::nanoseconds Elapsed() const { return clock.SteadyNow() - sys::Clock::SteadyTime{}; }
  std::vector<std::string> Authorizations() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path.starts_with("/api/v1/nodes/")) out.push_back(r.header("authorization"));
    return out;
  }

  // Members are built in this order, and the cluster is handed the server, so the server has to
  // come first. The client, declared last, is destroyed first, while the server still exists.
  standin::Server server;
  standin::NodeCluster cluster;
  sys::FakeClock clock{};
  std::unique_ptr<ClusterClient> client;
};

TEST_F(NodeWait, RegistersAfterTwoReadsWithAFreshTokenAtEachRead) {
  // The callback runs before a read is answered and counts from 1, so a node registered at read 3
  // is seen by that same read.
  cluster.BeforeNodeRead([this](int read) {
    if (read == 3) cluster.RegisterNode("n1", "False");
  });
  auto st = waitForNodeRegistered(After(seconds(180)), *client, "n1");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(cluster.node_reads(), 3);
  EXPECT_EQ(Elapsed(), seconds(10)) << "the first read at once, then one every 5 s";
  // tok-1 is missing because newClusterClient already took a token when the fixture made the
  // client; the three reads then used 2 to 4.
  EXPECT_EQ(Authorizations(), (std::vector<std::string>{"Bearer tok-2", "Bearer tok-3", "Bearer tok-4"}));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].path, "/api/v1/nodes/n1");
}

// The reads at 0, 5 and 10 s find Unknown, False and False; the one at 15 s finds True and ends
// the wait.
TEST_F(NodeWait, ReadyAfterSomeTicksAndAtOnceWhenAlreadyReady) {
  cluster.RegisterNode("n1", "Unknown");
  cluster.BeforeNodeRead([this](int read) {
    if (read == 2) cluster.SetReady("n1", "False");
    if (read == 4) cluster.SetReady("n1", "True");
  });
  auto node = waitForNode(After(seconds(180)), *client, "n1", isReady, kNotReadyFormat);
  ASSERT_TRUE(node) << node.error().text();
  EXPECT_EQ(node->name, "n1");
  EXPECT_EQ(cluster.node_reads(), 4);
  EXPECT_EQ(Elapsed(), seconds(15));

  // A new wait reads before it sleeps, so a node that is already Ready costs one more read and no
  // time.
  auto again = waitForNode(After(seconds(180)), *client, "n1", isReady, kNotReadyFormat);
  ASSERT_TRUE(again);
  EXPECT_EQ(cluster.node_reads(), 5);
  EXPECT_EQ(Elapsed(), seconds(15)) << "no tick waited for";
}

// No read is made at the deadline itself: with 60 s the reads fall at 0, 5 and so on up to 55 s,
// twelve in all, and a last sleep uses up the remaining 5 s. With 3 s the read at 0 is followed by
// a sleep of 3 s, since the next tick would only come at 5 s.
TEST_F(NodeWait, TimeOutMessagesAtTheDeadline) {
  struct Case {
    std::string name;
    std::string ready;  // "" for a node that never registers
    seconds timeout;
    int reads;
    std::string message;
  } cases[] = {
      {"never registers", "", seconds(60), 12,
       "node n1 did not register in time; check `journalctl -u kubelet` on the host for the bootstrap error"},
      {"shorter than a tick", "", seconds(3), 1,
       "node n1 did not register in time; check `journalctl -u kubelet` on the host for the bootstrap error"},
      {"stays False", "False", seconds(60), 12,
       "node n1 registered but did not become Ready in time; check `kubectl describe node n1` for the condition it "
       "is stuck on"},
      {"stays Unknown", "Unknown", seconds(3), 1,
       "node n1 registered but did not become Ready in time; check `kubectl describe node n1` for the condition it "
       "is stuck on"},
  };
  // Each case has its own server, cluster and clock, so read counts and elapsed time start from
  // zero.
  for (const Case& c : cases) {
    standin::Server api;
    standin::NodeCluster nodes(api, "c-1");
    if (!c.ready.empty()) nodes.RegisterNode("n1", c.ready);
    sys::FakeClock fake;
    auto made = newClusterClient(api.base_url(), std::make_shared<CountingTokens>());
    ASSERT_TRUE(made);
    Deadline deadline = Deadline::After(fake, c.timeout);
    // A default Status is a success, so a wait that wrongly accepts the node leaves it that way
    // and trips the ASSERT_FALSE below.
    Status st;
    if (c.ready.empty()) {
      st = waitForNodeRegistered(deadline, **made, "n1");
    } else if (auto ready = waitForNode(deadline, **made, "n1", isReady, kNotReadyFormat); !ready) {
      st = std::unexpected(ready.error());
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().text(), c.message) << c.name;
    EXPECT_EQ(nodes.node_reads(), c.reads) << c.name;
    EXPECT_EQ(fake.SteadyNow() - sys::Clock::SteadyTime{}, c.timeout) << c.name;
  }
}

// The deadline is a fixed point in time, so 10 s spent on registration leave 2 s for readiness.
// The second wait starts its own ticker: it reads at 10 s, would tick next at 15 s, and so sleeps
// only up to 12 s.
TEST_F(NodeWait, BothWaitsShareOneDeadline) {
  cluster.BeforeNodeRead([this](int read) {
    if (read == 3) cluster.RegisterNode("n1", "False");
  });
  Deadline deadline = After(seconds(12));
  ASSERT_TRUE(waitForNodeRegistered(deadline, *client, "n1"));
  EXPECT_EQ(Elapsed(), seconds(10));
  auto node = waitForNode(deadline, *client, "n1", isReady, kNotReadyFormat);
  ASSERT_FALSE(node);
  EXPECT_TRUE(node.error().text().starts_with("node n1 registered but did not become Ready in time"))
      << node.error().text();
  EXPECT_EQ(Elapsed(), seconds(12));
  EXPECT_EQ(cluster.node_reads(), 4);
}

TEST_F(NodeWait, ARefusedReadEndsTheWaitUnlessTheDeadlineHasJustPassed) {
  // Forbid stays on for the second half too, so both waits get a failing read and differ in
  // whether the deadline has passed by then.
  cluster.Forbid(true);
  auto st = waitForNodeRegistered(After(seconds(180)), *client, "n1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "checking node n1: nodes \"n1\" is forbidden: User \"standin\" cannot get resource \"nodes\" in API group "
            "\"\" at the cluster scope");
  EXPECT_EQ(cluster.node_reads(), 1);
  EXPECT_EQ(Elapsed(), seconds(0));

  // The read runs past the deadline and then fails: that is the time-out.
  cluster.BeforeNodeRead([this](int) { clock.Advance(seconds(61)); });
  // The clock still stands at 0, so the deadline is at 60 s and the callback moves time to 61 s
  // during the read. The wait then neither sleeps nor reads again, which is why the count goes up
  // by just one.
  st = waitForNodeRegistered(After(seconds(60)), *client, "n1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "node n1 did not register in time; check `journalctl -u kubelet` on the host for the bootstrap error");
  EXPECT_EQ(cluster.node_reads(), 2);
}

TEST(NodeWaitNetwork, AnUnreachableClusterIsACheckingFailure) {
  std::string url;
  {
    standin::Server closed;  // a port that nobody listens on once it is gone
    url = closed.base_url();
  }
  // Making the client succeeds even though nobody listens; the failure shows at the first read,
  // which ends the wait before the clock has moved.
  auto client = newClusterClient(url, std::make_shared<CountingTokens>());
  ASSERT_TRUE(client);
  sys::FakeClock clock;
  auto st = waitForNodeRegistered(Deadline::After(clock, seconds(180)), **client, "n1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with("checking node n1: ")) << st.error().text();
  EXPECT_EQ(clock.SteadyNow(), sys::Clock::SteadyTime{});
}

// The first token source works, so the empty endpoint alone causes that error. The second case
// shows that a token is asked for while the client is made, and that the source's own text ends
// the message.
TEST(NewClusterClient, NeedsAnEndpointAndAToken) {
  auto no_endpoint = newClusterClient("", std::make_shared<CountingTokens>());
  ASSERT_FALSE(no_endpoint);
  EXPECT_EQ(no_endpoint.error().text(), "the cluster did not report an endpoint");
  auto no_token = newClusterClient("https://c.example", std::make_shared<CountingTokens>("no profile is set up"));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().text(),
            "no access token; run the command again after authenticating: no profile is set up");
}

// An empty type counts as bearer, "bearer" and "basic" gain their capital, and MAC and DPoP pass
// unchanged.
TEST(AuthorizationScheme, OAuthTypesAsTheirSchemes) {
  EXPECT_EQ(authorizationScheme(""), "Bearer");
  EXPECT_EQ(authorizationScheme("bearer"), "Bearer");
  EXPECT_EQ(authorizationScheme("MAC"), "MAC");
  EXPECT_EQ(authorizationScheme("basic"), "Basic");
  EXPECT_EQ(authorizationScheme("DPoP"), "DPoP");
}

}  // namespace
}  // namespace nv::nodes
