// The demo organisation: a robotics company with three clusters, a handful of
// people and tokens, images in the registry, a support ticket and some bills.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "standin/demo/store.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// Fills a new store with fixed demo data and provides the ids, secrets, times and bearer check
// used while it runs. Small builders give clusters, fleets, users, tags and roadmap items a
// uniform set of keys, and the route handlers read those keys by name, so a key renamed here must
// be renamed there too. The constructor links records by plain strings, such as cluster ids,
// "region/name" and attachment ids, and some steps read what earlier ones stored. Seeded values
// are the same in every run, while generated ones come from the random engine.
Value Cluster(std::string_view id, std::string_view name, std::string_view region, std::string_view version) {
  return Value(Map{
      {"id", id},
      {"name", name},
      {"region", region},
      {"version", version},
      {"version_channel", version},
      {"status", "running"},
      {"tier", "pro"},
      {"release_channel", "stable"},
      {"created_at", "2024-05-01T09:30:00Z"},
      {"updated_at", "2024-11-20T16:05:12Z"},
      {"endpoint_public", std::string("https://") + std::string(name) + ".k8s.norvane.cloud"},
      {"networking", Value(Map{{"pod_cidr", "10.0.0.0/16"}, {"service_cidr", "10.96.0.0/12"}})},
  });
}

// The provider's settings are stored under the provider's own name, not under a fixed key: the
// workers fleet has a "hetzner" entry and the gpu fleet an "aws" entry. A reader has to look for
// the name to learn the provider.
Value Fleet(std::string_view id, std::string_view profile, Value limits, Value provider_name, Value provider) {
  Map fleet{
      {"id", id}, {"scalingProfile", profile}, {"limits", std::move(limits)}, {"created_at", "2024-05-01T10:02:44Z"}};
  fleet.append(provider_name.as_string(), std::move(provider));
  return Value(std::move(fleet));
}

// Uses the same keys as CreateUser, so seeded and newly created users look alike in the answers.
Value User(std::string_view id, std::string_view email, std::string_view first, std::string_view last,
           std::string_view role, std::string_view status) {
  return Value(Map{{"id", id},
                   {"email", email},
                   {"first_name", first},
                   {"last_name", last},
                   {"role", role},
                   {"status", status},
                   {"created_at", "2024-03-04T08:15:00Z"}});
}

// `digest` is passed as bare hex and gets its "sha256:" prefix here. Every seeded tag lists the
// same two platforms.
Value Tag(std::string_view name, std::string_view digest, int64_t size, std::string_view pushed) {
  return Value(Map{{"name", name},
                   {"digest", std::string("sha256:") + std::string(digest)},
                   {"size", size},
                   {"platforms", Value(doc::List{Value("linux/amd64"), Value("linux/arm64")})},
                   {"pushed_at", pushed}});
}

// Vote and Unvote read `votes` and `your_vote` directly as integers, so an item needs both from
// the start. A `your_vote` of 0 means that no vote has been cast.
Value RoadmapItem(std::string_view id, std::string_view title, std::string_view status, int votes) {
  return Value(Map{{"id", id}, {"title", title}, {"status", status}, {"votes", votes}, {"your_vote", 0}});
}

}  // namespace

// The engine is seeded from the system's random source, so ids and secrets made later differ
// between runs. Nothing in the constructor draws from it.
Store::Store() : rng_(std::random_device{}()) {
  organization = Value(Map{{"id", kDemoOrganization},
                           {"name", "Acme Robotics"},
                           {"status", "active"},
                           {"plan", "business"},
                           {"default_region", "eu-central"},
                           {"created_at", "2023-09-12T08:00:00Z"}});

  clusters = {Cluster("b5f2c1d0-7a1e-4c3b-9f00-1d2e3f4a5b6c", "production", "eu-central", "1.30"),
              Cluster("0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f", "staging", "us-east", "1.31"),
              Cluster("8f14e45f-ceea-467f-a0e6-1d2b3c4d5e6f", "development", "ap-southeast", "1.31")};
  // Needs `clusters` to be filled already. Each cluster gets the same two fleets, so the ids
  // "workers" and "gpu" are unique only within a cluster, and a fleet is identified by cluster id
  // and fleet id together.
  for (const Value& c : clusters) {
    std::string id(c.find("id")->as_string());
    fleets[id] = {
        Fleet("workers", "conservative", Value(Map{{"cpu", "64"}, {"memory", "256Gi"}}), Value("hetzner"),
              Value(Map{{"enabled", true}, {"server_types", Value(doc::List{Value("cpx31"), Value("cpx41")})}})),
        Fleet("gpu", "aggressive", Value(Map{{"cpu", "32"}, {"memory", "128Gi"}, {"nvidia.com/gpu", "4"}}),
              Value("aws"), Value(Map{{"enabled", true}, {"instance_types", Value(doc::List{Value("g5.xlarge")})}}))};
  }

  // Fields without a value, such as `address2` and `state`, are present as empty strings instead
  // of being left out.
  contact = Value(Map{{"type", "business"},
                      {"company", "Acme Robotics GmbH"},
                      {"individual_name", "Dana Weber"},
                      {"email", "billing@acme-robotics.example"},
                      {"phone", "+49 30 1234567"},
                      {"address1", "Friedrichstrasse 68"},
                      {"address2", ""},
                      {"city", "Berlin"},
                      {"state", ""},
                      {"postalCode", "10117"},
                      {"country", "DE"},
                      {"tax_id", "DE123456789"},
                      {"tax_id_type", "eu_vat"}});
  // Amounts are in cents: of 200.00 EUR granted, 42.50 is left, so 157.50 has been used.
  credits = {Value(Map{{"id", "cr_signup"},
                       {"code", "SIGNUP2025"},
                       {"description", "Sign-up credit"},
                       {"currency", "EUR"},
                       {"amount_cents", 20000},
                       {"remaining_cents", 4250},
                       {"applied_at", "2025-01-08T12:00:00Z"},
                       {"expires_at", "2026-01-08T12:00:00Z"}})};
  // The code is the map key and is not repeated in the value, unlike in `credits`, where each
  // entry carries its own `code`.
  promotion_codes["WELCOME2025"] = Value(Map{{"description", "Welcome credit"}, {"amount_cents", 20000}});
  promotion_codes["KUBECON2026"] = Value(Map{{"description", "KubeCon booth credit"}, {"amount_cents", 50000}});
  promotion_codes["SPRING2026"] = Value(Map{{"description", "Spring promotion"}, {"amount_cents", 10000}});
  // Each row holds the month, its first day and its last day. Rows run from oldest to newest,
  // which the loop below relies on.
  const char* months[][3] = {{"2026-09", "2026-09-01", "2026-09-30"},
                             {"2026-10", "2026-10-01", "2026-10-31"},
                             {"2026-11", "2026-11-01", "2026-11-30"}};
  int64_t amount = 118900;
  for (auto* m : months) {
    std::string month = m[0];
    // Inserting at the front turns the order round, so the newest invoice comes first: November,
    // October, September. For "2026-09" the two substr calls skip the dash and give the id
    // "in_202609", while the number keeps it as "ACME-2026-09".
    invoices.insert(invoices.begin(),
                    Value(Map{{"id", "in_" + month.substr(0, 4) + month.substr(5)},
                              {"number", "ACME-" + month},
                              {"period_start", std::string(m[1])},
                              {"period_end", std::string(m[2])},
                              {"currency", "EUR"},
                              {"amount_cents", amount},
                              {"status", "paid"},
                              {"download_url", "https://billing.norvane.cloud/invoices/ACME-" + month + ".pdf"}}));
    // Makes every month dearer than the one before: 1189.00, 1262.10 and 1335.20 EUR.
    amount += 7310;
  }
  // The direct debit has no expiry, so both expiry keys are there but null. Exactly one of the two
  // methods is the default.
  payment_methods = {
      Value(Map{{"id", "pm_visa4242"},
                {"type", "card"},
                {"brand", "visa"},
                {"last4", "4242"},
                {"exp_month", 8},
                {"exp_year", 2028},
                {"default", true}}),
      Value(Map{{"id", "pm_1234"},
                {"type", "sepa_debit"},
                {"brand", "sepa"},
                {"last4", "1234"},
                {"exp_month", nullptr},
                {"exp_year", nullptr},
                {"default", false}}),
  };

  // Both roles and both statuses occur among the three. UserOrganizations compares with Dana's
  // address literally, and the ticket below names her as an author, so a change of that email has
  // to be made in all these places.
  users = {User("3f1c2b7e-5d4a-4e8f-9b0c-1a2d3e4f5a6b", "dana@acme-robotics.example", "Dana", "Weber",
                "Administrator", "active"),
           User("8a7b6c5d-4e3f-4a1b-8c9d-0e1f2a3b4c5d", "li@acme-robotics.example", "Li", "Chen", "User", "active"),
           User("c4d5e6f7-0a1b-4c2d-9e3f-4a5b6c7d8e9f", "sam@acme-robotics.example", "Sam", "Okafor", "User",
                "inactive")};
  // Neither address belongs to a seeded user, otherwise CreateUser would answer 409 when the
  // invite is redeemed. The codes have the form that CreateInvite generates, "inv-" and six
  // characters.
  invites = {Value(Map{{"code", "inv-7k2m9p"},
                       {"email", "new.hire@acme-robotics.example"},
                       {"role", "User"},
                       {"organization_id", kDemoOrganization},
                       {"organization_name", "Acme Robotics"},
                       {"created_at", "2026-12-01T09:00:00Z"}}),
             Value(Map{{"code", "inv-4q8r2t"},
                       {"email", "jane@example.com"},
                       {"role", "User"},
                       {"organization_id", kDemoOrganization},
                       {"organization_name", "Acme Robotics"},
                       {"created_at", "2026-12-03T14:30:00Z"}})};
  // No `secret` key here, because the list and describe handlers return these records as they are
  // stored.
  tokens = {Value(Map{{"id", "4b3a2c1d-9e8f-4a7b-8c6d-5e4f3a2b1c0d"},
                      {"name", "ci-deploy"},
                      {"role", "User"},
                      {"created_at", "2025-06-02T14:20:00Z"}}),
            Value(Map{{"id", "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a"},
                      {"name", "terraform"},
                      {"role", "Administrator"},
                      {"created_at", "2025-09-17T07:45:00Z"}})};

  logs_filters = {Value(Map{{"id", "lf-drop-healthz"},
                            {"description", "Drop health-check noise"},
                            {"selector", "{k8s_container_name=\"healthz\"}"},
                            {"created_at", "2026-02-11T10:00:00Z"}})};
  metrics_filters = {Value(Map{{"id", "mf-drop-dev"},
                               {"description", "No metrics from the dev namespace"},
                               {"selector", "{k8s_namespace_name=\"dev\"}"},
                               {"created_at", "2026-02-11T10:05:00Z"}})};
  logs_settings = Value(Map{{"retention_days", 30}});
  metrics_settings = Value(Map{{"retention_days", 90}});

  repositories = {
      Value(Map{{"region", "eu"}, {"name", "robot-controller"}, {"host", "eu.nvrg.norvane.cloud"}}),
      Value(Map{{"region", "eu"}, {"name", "vision-api"}, {"host", "eu.nvrg.norvane.cloud"}}),
      Value(Map{{"region", "eu"}, {"name", "my-app"}, {"host", "eu.nvrg.norvane.cloud"}}),
      Value(Map{{"region", "na"}, {"name", "fleet-telemetry"}, {"host", "na.nvrg.norvane.cloud"}}),
  };
  // The key has to be the repository's region and name joined by a slash, as TagsOf builds it from
  // the path; with any other key the repository would not be found. "latest" repeats the digest
  // and size of v1.4.1, so both names stand for one image, yet they are separate entries and
  // deleting one leaves the other.
  tags["eu/robot-controller"] = {
      Tag("v1.4.0", "5f0c6c2ba4d3b1a0c9e8f7d6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6", 48211332, "2026-10-02T11:20:00Z"),
      Tag("v1.4.1", "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90", 48214020, "2026-11-14T09:03:00Z"),
      Tag("latest", "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90", 48214020, "2026-11-14T09:03:00Z")};
  tags["eu/vision-api"] = {
      Tag("2026.11.2", "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0", 201553112, "2026-11-28T16:40:00Z")};
  tags["eu/my-app"] = {Tag("v1.1.0", "3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b", 9120334,
                           "2026-08-19T15:12:00Z"),
                       Tag("v1.2.0", "7a8b9c0d1e2f30415263748596a7b8c97a8b9c0d1e2f30415263748596a7b8c9", 9188201,
                           "2026-11-03T10:45:00Z")};
  tags["na/fleet-telemetry"] = {
      Tag("v0.9.3", "9a8b7c6d5e4f30211203f4e5d6c7b8a99a8b7c6d5e4f30211203f4e5d6c7b8a9", 17320448, "2026-09-30T08:10:00Z")};
  // Has to follow the tag lists above: operator[] would create an empty list for a key not yet
  // filled, and the count would be 0. As seeded, the counts are 3, 1, 2 and 1.
  for (Value& r : repositories) {
    const auto& list = tags[std::string(r.find("region")->as_string()) + "/" + std::string(r.find("name")->as_string())];
    r.as_map().append("tag_count", static_cast<int64_t>(list.size()));
  }

  // The tallies are plain starting numbers, with no record of who voted.
  roadmap = {RoadmapItem("rm-scale-to-zero", "Scale fleets to zero outside office hours", "planned", 212),
             RoadmapItem("rm-arm-gpu", "Arm nodes with GPUs", "in_progress", 87),
             RoadmapItem("rm-ipv6", "IPv6-only clusters", "under_review", 41)};

  // The ticket's times follow its messages: it was created with the first and last updated with
  // the second. A message lists just the id and filename of an attachment; the content is kept
  // apart in `attachments`.
  tickets = {Value(Map{
      {"id", "TCK-1042"},
      {"category", "cluster"},
      {"status", "open"},
      {"grant_support_access", false},
      {"created_at", "2026-12-10T13:22:00Z"},
      {"updated_at", "2026-12-11T08:05:00Z"},
      {"messages", Value(doc::List{
                       Value(Map{{"id", "msg-1"}, {"author", "dana@acme-robotics.example"}, {"from_support", false},
                                 {"body", "Nodes in the gpu fleet of staging stay NotReady after the upgrade."},
                                 {"attachments", Value(doc::List{Value(Map{{"id", "att-1"}, {"filename", "kubelet.log"}})})},
                                 {"created_at", "2026-12-10T13:22:00Z"}}),
                       Value(Map{{"id", "msg-2"}, {"author", "support@norvane.cloud"}, {"from_support", true},
                                 {"body", "Thanks, we are looking at the kubelet log now."},
                                 {"attachments", Value::EmptyList()},
                                 {"created_at", "2026-12-11T08:05:00Z"}})})},
  })};
  // The key must equal the attachment id in msg-1, and the first value names the ticket it belongs
  // to. The values fill the struct's fields in the order they are declared.
  attachments["att-1"] = {"TCK-1042", "kubelet.log", "text/plain",
                          "E1210 13:20:01 kubelet.go:2855] \"Container runtime network not ready\"\n"};
}

// Fills in a template: the dashes and the version digit 4 stay, each x becomes a random hex digit
// and the y becomes one of 8, 9, a or b.
std::string Store::NewId() {
  std::uniform_int_distribution<int> hex(0, 15);
  std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : id) {
    // The digit written here is never an x or a y, so the next test cannot replace it a second
    // time.
    if (c == 'x') c = "0123456789abcdef"[hex(rng_)];
    // The remainder spreads the 16 possible draws evenly, four to each character: a draw of 13
    // gives 13 % 4 = 1, which is '9'.
    if (c == 'y') c = "89ab"[hex(rng_) % 4];
  }
  return id;
}

// Both bounds of the distribution are included, so 0 to 35 covers the 26 letters and 10 digits
// exactly; a longer alphabet needs a higher bound. With `n` at 0 or below, the result is the
// prefix alone.
std::string Store::NewSecret(std::string_view prefix, int n) {
  std::uniform_int_distribution<int> pick(0, 35);
  std::string s(prefix);
  for (int i = 0; i < n; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[pick(rng_)];
  return s;
}

// The cast drops the fraction of a second, so the result is the second that has already begun.
int64_t Store::EpochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Store::Now() {
  std::time_t t = static_cast<std::time_t>(EpochSeconds());
  std::tm tm{};
  // Converts to UTC, which is what makes the literal Z in the format true. Writing into a local
  // `tm` avoids the static buffer that gmtime shares between calls.
  gmtime_r(&t, &tm);
  // The text takes 20 characters and a terminating null, for example "2026-12-01T09:00:00Z", so it
  // fits.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Compares the whole string exactly, so `bearer` must be the token alone, without a scheme name in
// front. The fixed demo token always passes and need not be in `access_tokens`.
bool Store::Accepts(std::string_view bearer) const {
  return bearer == kDemoAccessToken || access_tokens.contains(std::string(bearer));
}

}  // namespace nv::standin::demo
