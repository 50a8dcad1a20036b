// The completion lists kept between runs, and the values taken from the
// service's answers of every shape the catalogue's sources name.
#include "complete/list_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "api/catalogue.hpp"
#include "complete/live_ids.hpp"
#include "doc/json.hpp"
#include "support/temp_dir.hpp"

namespace nv::complete {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

void PrintTo(const Candidate& c, std::ostream* os) { *os << "{" << c.value << ", " << c.label << "}"; }

unsigned ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ListCache, KeepsAListPerKeyPrivatelyAndTakesNoStranger) {
  nv::testing::TempDir dir;
  ListCache cache(dir.path());
  const system_clock::time_point at(seconds(1'800'000'000));
  const CachedList clusters{{{"b5f2", "production"}, {"0c9d", "staging"}}, at};
  const CachedList tags{{{"v1.4.0", ""}}, at + seconds(5)};
  ASSERT_TRUE(cache.Write("profiles.default\nhttp://a/v1\nlist-clusters", clusters));
  ASSERT_TRUE(cache.Write("profiles.default\nhttp://a/v1\nlist-tags\neu\nrobot", tags));

  auto read = cache.Read("profiles.default\nhttp://a/v1\nlist-clusters");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->candidates, clusters.candidates);
  EXPECT_EQ(read->fetched, at);
  EXPECT_EQ(cache.Read("profiles.default\nhttp://a/v1\nlist-tags\neu\nrobot")->candidates, tags.candidates);
  // Another profile, server or argument is another list.
  EXPECT_FALSE(cache.Read("profiles.work\nhttp://a/v1\nlist-clusters"));
  EXPECT_FALSE(cache.Read("profiles.default\nhttp://b/v1\nlist-clusters"));
  EXPECT_FALSE(cache.Read("profiles.default\nhttp://a/v1\nlist-tags\neu\nother"));

  const auto file = cache.PathOf("profiles.default\nhttp://a/v1\nlist-clusters");
  EXPECT_EQ(file.parent_path(), dir.path() / "completion");
  EXPECT_EQ(file.filename().string().find("default"), std::string::npos) << "profile names stay out of file names";
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(file.parent_path()), 0700u);

  // A file that is not a list of ours, or a list of another key copied over, is no list.
  struct Damage {
    const char* name;
    std::string text;
  } damaged[] = {
      {"not JSON", "{\"key\": "},
      {"no candidates", R"({"key":"profiles.default\nhttp://a/v1\nlist-clusters","fetched":1})"},
      {"candidate not a pair",
       R"({"key":"profiles.default\nhttp://a/v1\nlist-clusters","fetched":1,"candidates":[["a"]]})"},
      {"another key", EncodeList("profiles.work\nhttp://a/v1\nlist-clusters", clusters)},
  };
  for (const Damage& d : damaged) {
    SCOPED_TRACE(d.name);
    std::filesystem::remove(file);
    dir.Write("completion/" + file.filename().string(), d.text);
    EXPECT_FALSE(cache.Read("profiles.default\nhttp://a/v1\nlist-clusters"));
  }
  // Without a cache folder nothing is kept, and nothing fails.
  ListCache none{std::filesystem::path()};
  EXPECT_TRUE(none.Write("k", clusters));
  EXPECT_FALSE(none.Read("k"));
}

TEST(CandidatesIn, EachSourceShapeGivesItsValuesOnce) {
  struct Case {
    const char* group;
    const char* placeholder;
    std::string answer;
    std::string match;
    std::vector<Candidate> want;
  };
  const std::vector<Case> cases = {
      {"clusters",
       "cluster-id",
       R"([{"id":"c1","name":"production"},{"id":"c2","name":"staging"},{"name":"no id"}])",
       "",
       {{"c1", "production"}, {"c2", "staging"}}},
      // Records inside an object.
      {"repositories tags",
       "tag",
       R"({"region":"eu","tags":[{"name":"v1","pushed_at":"2026-10-02"},{"name":"latest"}]})",
       "",
       {{"v1", "2026-10-02"}, {"latest", ""}}},
      // Lists on the way are flattened.
      {"tickets",
       "attachment-id",
       R"({"id":"T1","messages":[{"attachments":[{"id":"a1","filename":"kubelet.log"}]},{"attachments":[]},
           {"attachments":[{"id":"a2","filename":"dmesg.txt"}]}]})",
       "",
       {{"a1", "kubelet.log"}, {"a2", "dmesg.txt"}}},
      // Plain strings are the values.
      {"logs", "name", R"({"status":"success","data":["app","level"]})", "", {{"app", ""}, {"level", ""}}},
      // Records of another region are left out; regions come once each.
      {"repositories tags",
       "repository",
       R"([{"region":"eu","name":"robot","host":"eu.h"},{"region":"na","name":"telemetry","host":"na.h"}])",
       "eu",
       {{"robot", "eu.h"}}},
      {"repositories tags",
       "region",
       R"([{"region":"eu","host":"eu.h"},{"region":"eu","host":"eu.h"},{"region":"na"}])",
       "",
       {{"eu", "eu.h"}, {"na", ""}}},
      // Several members make the description.
      {"users",
       "email",
       R"([{"email":"dana@x","first_name":"Dana","last_name":"Weber"}])",
       "",
       {{"dana@x", "Dana Weber"}}},
      // What the service sent cannot steer the terminal or split the shell's word:
      // an id that would is left out, a description loses its control characters.
      {"clusters",
       "cluster-id",
       "[{\"id\":\"c\\u001b]0;x\"},{\"id\":\"two words\"},{\"id\":\"c3\",\"name\":\"a\\u0007b\\tc\"}]",
       "",
       {{"c3", "a b c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.placeholder);
    const api::ArgSource* source = api::FindArgSource(c.group, c.placeholder);
    ASSERT_NE(source, nullptr);
    auto answer = doc::ParseJson(c.answer);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(CandidatesIn(*answer, *source, c.match), c.want);
  }
}

}  // namespace
}  // namespace nv::complete
