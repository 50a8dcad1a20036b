/*
 * Checks how tokens are stored, reused and replaced in the cache file, and how expiry times are
 * written and read. The fixture tests send a scripted token source through TokenHandler with a
 * settable clock, then look at the file, the log and the number of times the source was asked.
 * Further tests take ReuseTokenSource and the expiry functions on their own. The last two fork
 * processes that share one cache file, to show that the locked re-read, merge and replace loses no
 * entry.
 */
#include "auth/token_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "auth/token_world_test_support.hpp"
#include "doc/json.hpp"

namespace nv::auth {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::FixedNow;
using testing::ScopedTimeZone;
using testing::TestWorld;
using Lines = std::vector<std::string>;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Hands out scripted tokens in order and counts how often it was asked.
class ScriptedSource final : public TokenSource {
 public:
  // Holds results rather than plain tokens, so that a test can script a failure as well.
  std::deque<Result<auth::Token>> answers;
  // Counts a call that found no answer left, too.
  int calls = 0;
  Result<auth::Token> Token() override {
    ++calls;
    // An unplanned extra request becomes an error result, which makes the calling test fail
    // instead of reading from an empty queue.
    if (answers.empty()) return Fail("scripted source ran out of answers");
    // Copied before the pop, which destroys the element that front refers to.
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
};

// Takes its arguments in another order than Token's fields. The lower-case default type makes the
// change to "Bearer" on storing visible.
auth::Token Tok(std::string access, std::optional<TimePoint> expiry, std::string refresh = "",
                std::string type = "bearer") {
  return auth::Token{std::move(access), std::move(type), std::move(refresh), expiry};
}

class TokenCacheTest : public ::testing::Test {
 protected:
  // FormatExpiry writes the local offset, so the zone is pinned for the expected texts to end in
  // "Z". As the first member it is set before the world is built and restored after the world is
  // gone.
  ScopedTimeZone utc_{"UTC0"};
  TestWorld t_;
  ScriptedSource source_;

  // One complete token request: look up the cache, ask the source if need be, store the answer.
  Result<auth::Token> Handle() { return TokenHandler(t_.world, source_, t_.log); }
};

TEST_F(TokenCacheTest, PersistWritesTheEntryLayoutSortedAndPrivate) {
  // An entry that has nothing to do with tokens; storing a token must carry it over into the file.
  t_.cache.Set("other.kept", doc::Value("x"));
  // 300.5 s after 08:30:00 is 08:35:00.5: the nine fraction digits 500000000 lose their trailing
  // zeros.
  ASSERT_TRUE(persistTokenToCache(t_.world, "profiles.dev", Tok("t1", FixedNow() + milliseconds(300500), "r1")));
  EXPECT_EQ(t_.CacheText(),
            "{\n"
            "  \"other\": {\n"
            "    \"kept\": \"x\"\n"
            "  },\n"
            "  \"profiles\": {\n"
            "    \"dev\": {\n"
            "      \"expires\": \"2024-05-01T08:35:00.5Z\",\n"
            "      \"refresh\": \"r1\",\n"
            "      \"token\": \"t1\",\n"
            "      \"type\": \"Bearer\"\n"
            "    }\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(t_.world.cache_file.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auth::Token back = tokenFromCache(t_.world, "profiles.dev");
  EXPECT_EQ(back.AccessToken, "t1");
  EXPECT_EQ(back.TokenType, "Bearer");
  EXPECT_EQ(back.RefreshToken, "r1");
  EXPECT_EQ(back.Expiry, FixedNow() + milliseconds(300500));

  // A missing entry is no error: absent members read as empty strings, and an empty expiry text
  // parses to no expiry.
  auth::Token missing = tokenFromCache(t_.world, "profiles.nobody");
  EXPECT_EQ(missing.AccessToken, "");
  EXPECT_EQ(missing.Expiry, std::nullopt);
}

TEST_F(TokenCacheTest, ValidCachedTokenIsReusedWithoutAskingTheSource) {
  source_.answers.push_back(Tok("first", FixedNow() + seconds(300), "r1"));
  auto got = Handle();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "first");
  // There is no "Loading" line, because an entry is loaded only if its expiry parses, and here
  // there is none yet.
  EXPECT_EQ(t_.LogLines(), (Lines{"Token refreshed. Updating cache."}));
  std::string written = t_.CacheText();

  t_.log_text.clear();
  // Leaves 100 of the 300 seconds, well outside the 10 s margin.
  t_.now += seconds(200);
  got = Handle();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->AccessToken, "first");
  EXPECT_EQ(got->RefreshToken, "r1");
  // The source said "bearer", so the capital shows that this token came from the cache.
  EXPECT_EQ(got->TokenType, "Bearer");
  EXPECT_EQ(source_.calls, 1);
  EXPECT_EQ(t_.LogLines(), (Lines{"Loading token from cache."}));
  // TokenHandler writes only when the access token differs from the cached one, so reuse must
  // leave the file as it was.
  EXPECT_EQ(t_.CacheText(), written);
}

TEST_F(TokenCacheTest, TokensWithinTheValidityMarginAreReplaced) {
  // 11 s left is still good; 5 s left is not.
  ASSERT_TRUE(persistTokenToCache(t_.world, "profiles.default", Tok("old", FixedNow() + seconds(11))));
  // With 11 s left, the expiry less the 10 s margin is still 1 s ahead. The source has no answer
  // queued, so asking it would fail here.
  ASSERT_TRUE(Handle());
  EXPECT_EQ(source_.calls, 0);

  // With 5 s left, the expiry less the margin lies 5 s in the past. The comparison is strict, so
  // exactly 10 s left would not be valid either.
  ASSERT_TRUE(persistTokenToCache(t_.world, "profiles.default", Tok("old", FixedNow() + seconds(5))));
  t_.log_text.clear();
  source_.answers.push_back(Tok("new", FixedNow() + seconds(300)));
  auto got = Handle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->AccessToken, "new");
  EXPECT_EQ(source_.calls, 1);
  // Both lines appear: the old token was loaded first, then found too close to its expiry.
  EXPECT_EQ(t_.LogLines(), (Lines{"Loading token from cache.", "Token refreshed. Updating cache."}));
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.default").AccessToken, "new");
}

TEST_F(TokenCacheTest, ProfilesKeepSeparateEntries) {
  // Two answers for four requests: the second visit to each profile has to be served from its own
  // cache entry, or the source runs out.
  source_.answers = {Tok("token-a", FixedNow() + seconds(300)), Tok("token-b", FixedNow() + seconds(300))};
  t_.config.Set("profile", doc::Value("a"));
  EXPECT_EQ(Handle()->AccessToken, "token-a");
  t_.config.Set("profile", doc::Value("b"));
  EXPECT_EQ(Handle()->AccessToken, "token-b");
  t_.config.Set("profile", doc::Value("a"));
  EXPECT_EQ(Handle()->AccessToken, "token-a");
  t_.config.Set("profile", doc::Value("b"));
  EXPECT_EQ(Handle()->AccessToken, "token-b");
  EXPECT_EQ(source_.calls, 2);
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.a").AccessToken, "token-a");
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.b").AccessToken, "token-b");
}

TEST_F(TokenCacheTest, TokenWithoutExpiryIsStoredAsZeroTimeAndFetchedAgain) {
  // The second answer is needed because a stored zero time parses to no expiry, which TokenHandler
  // treats as nothing cached, although Token::Valid would accept such a token.
  source_.answers = {Tok("forever", std::nullopt), Tok("again", std::nullopt)};
  ASSERT_TRUE(Handle());
  EXPECT_TRUE(Contains(t_.CacheText(), "\"expires\": \"0001-01-01T00:00:00Z\"")) << t_.CacheText();

  // The next process starts from the file.
  config::Store reread;
  // "cache" is the stem of cache.json, the name under which ReloadCache looks the file up as well.
  reread.ReadConfigFile(t_.world.cache_file.parent_path(), "cache");
  t_.world.cache = &reread;
  t_.log_text.clear();
  auto got = Handle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->AccessToken, "again");
  EXPECT_EQ(source_.calls, 2);
  EXPECT_EQ(t_.LogLines(), (Lines{"Token refreshed. Updating cache."}));
}

TEST_F(TokenCacheTest, AnswerWithoutRefreshTokenKeepsTheStoredOne) {
  // Already expired, so the next request must go to the source, while its refresh token stays in
  // the file.
  ASSERT_TRUE(persistTokenToCache(t_.world, "profiles.default", Tok("old", FixedNow() - seconds(1), "keep-me")));
  source_.answers.push_back(Tok("new", FixedNow() + seconds(300), ""));
  ASSERT_TRUE(Handle());
  auth::Token stored = tokenFromCache(t_.world, "profiles.default");
  EXPECT_EQ(stored.AccessToken, "new");
  // persistTokenToCache skips an empty refresh token and merges into the existing entry, so the
  // old member survives next to the new access token.
  EXPECT_EQ(stored.RefreshToken, "keep-me");
}

TEST_F(TokenCacheTest, SourceErrorIsReturnedAndNothingWritten) {
  source_.answers.push_back(std::unexpected(Error::New("login refused")));
  auto got = Handle();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "login refused");
  // TokenHandler returns the source's error before it reaches the write, so the cache still reads
  // as an empty object.
  EXPECT_EQ(t_.CacheText(), "{}");
}

TEST_F(TokenCacheTest, WriteFailureFailsTheTokenRequest) {
  // A parent that is a regular file defeats even root.
  auto blocker = t_.dir.Write("plain", "not a directory");
  t_.world.cache_file = blocker / "cache.json";
  source_.answers.push_back(Tok("fresh", FixedNow() + seconds(300)));
  auto got = Handle();
  // The source did deliver a token, but TokenHandler returns the storing error in its place.
  ASSERT_FALSE(got);
  EXPECT_EQ(source_.calls, 1);
  EXPECT_TRUE(Contains(got.error().text(), "not a directory")) << got.error().text();
  EXPECT_FALSE(persistTokenToCache(t_.world, "profiles.default", Tok("x", std::nullopt)));
}

TEST_F(TokenCacheTest, EnvironmentCredentialsGetTheirOwnHashedEntry) {
  EXPECT_EQ(GetCacheKeyPrefix(t_.world), "profiles.default");
  // The name goes into the prefix as it is, with its dot unescaped.
  t_.config.Set("profile", doc::Value("my.team"));
  EXPECT_EQ(GetCacheKeyPrefix(t_.world), "profiles.my.team");

  t_.env.Set("NORVANE_ACCESS_TOKEN_ID", "id-1");
  EXPECT_EQ(GetCacheKeyPrefix(t_.world), "profiles.my.team") << "one variable alone is no environment profile";
  t_.env.Set("NORVANE_ACCESS_TOKEN_SECRET", "");
  EXPECT_EQ(GetCacheKeyPrefix(t_.world), "profiles.my.team") << "an empty variable counts as unset";

  // Changing the organization or the secret alone must give another key. The suffix is the first
  // 16 bytes of the SHA-256 digest as 32 hex digits. In the last row the organization is unset and
  // hashes as an empty string, still followed by its separator.
  const std::tuple<const char*, const char*, std::string_view> cases[] = {
      {"org-1", "secret-1", "env.0f88db95f28c02ba50e8e092dbd437a0"},
      {"org-1", "secret-2", "env.9da5da244204c66804688435c71c0d89"},
      {"org-2", "secret-1", "env.3412b6d80e8a7fcf34711ce2fb1b7bbd"},
      {nullptr, "secret-1", "env.fea36410f60d9d59303cacc5af035ae4"},
  };
  for (const auto& [org, secret, want] : cases) {
    if (org != nullptr)
      t_.env.Set("NORVANE_ORGANIZATION_ID", org);
    else
      t_.env.Unset("NORVANE_ORGANIZATION_ID");
    t_.env.Set("NORVANE_ACCESS_TOKEN_SECRET", secret);
    EXPECT_EQ(GetCacheKeyPrefix(t_.world), want) << (org ? org : "(no org)") << " " << secret;
  }

  // The variables of the last row are still set, so this token belongs under that row's key.
  source_.answers.push_back(Tok("env-token", FixedNow() + seconds(300)));
  ASSERT_TRUE(Handle());
  // The prefix is split at its dot when stored, so the digest appears as a key of its own, inside
  // "env".
  EXPECT_TRUE(Contains(t_.CacheText(), "\"fea36410f60d9d59303cacc5af035ae4\": {")) << t_.CacheText();
  EXPECT_FALSE(Contains(t_.CacheText(), "secret-1"));
}

TEST_F(TokenCacheTest, ReloadCachePicksUpAnotherProcessesWrite) {
  // A second store on the same file plays the other process.
  config::Store other;
  other.ReadConfigFile(t_.world.cache_file.parent_path(), "cache");
  // The copy shares the file path and the other pointers; giving it its own store makes the file
  // the only link between the two worlds.
  AuthWorld other_world = t_.world;
  other_world.cache = &other;
  ASSERT_TRUE(persistTokenToCache(other_world, "profiles.default", Tok("from-leader", FixedNow() + seconds(60))));

  // The other world's write reaches the file, not this store, until ReloadCache is called.
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.default").AccessToken, "");
  ReloadCache(t_.world);
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.default").AccessToken, "from-leader");

  // An entry this process wrote itself does not hide a later write by another.
  ASSERT_TRUE(persistTokenToCache(t_.world, "profiles.Default", Tok("mine", FixedNow() + seconds(60))));
  // Prefixes are stored in lower case, so "profiles.Default" just above and this one name the same
  // entry.
  ASSERT_TRUE(persistTokenToCache(other_world, "profiles.default", Tok("leader-2", FixedNow() + seconds(60))));
  ReloadCache(t_.world);
  // This holds because persistTokenToCache puts the entry into the store's file layer, which a
  // reload replaces. As an explicitly set value, "mine" would have hidden the newer token.
  EXPECT_EQ(tokenFromCache(t_.world, "profiles.default").AccessToken, "leader-2");
}

TEST(ReuseTokenSource, ReusesWhileValidAndNeverStacks) {
  TimePoint now = FixedNow();
  ScriptedSource base;
  base.answers = {Tok("one", now + seconds(60)), Tok("two", now + seconds(600))};
  // The lambda reads `now` by reference, so moving the variable moves the wrapper's clock.
  ReuseTokenSource reuse(base, std::nullopt, [&] { return now; });
  EXPECT_EQ(reuse.Token()->AccessToken, "one");
  // 11 s of the 60 are left, 1 s more than the margin.
  now += seconds(49);
  EXPECT_EQ(reuse.Token()->AccessToken, "one");
  now += seconds(2);  // 9 s left
  EXPECT_EQ(reuse.Token()->AccessToken, "two");
  EXPECT_EQ(base.calls, 2);

  // A wrapper around a wrapper takes over its token and asks the base itself.
  ReuseTokenSource outer(reuse, std::nullopt, [&] { return now; });
  // The constructor unwraps an inner ReuseTokenSource. Comparing addresses proves that the base
  // itself is held, not a copy or the wrapper.
  EXPECT_EQ(&outer.inner(), &base);
  EXPECT_EQ(outer.Token()->AccessToken, "two");
  // Still two: "two" came over from the inner wrapper and has 549 s left, so the base was not
  // asked again.
  EXPECT_EQ(base.calls, 2);
}

TEST(Expiry, FormatsInTheLocalZoneLikeRfc3339Nano) {
  const TimePoint t = FixedNow();
  // POSIX zone strings count westward, so their sign is the reverse of the printed offset: "XYZ-2"
  // gives +02:00. The CET rows show that the offset is that of the date being formatted, +02:00 in
  // May and +01:00 in January. Half a second before 1970 needs rounding down: second -1 plus 0.5
  // gives 23:59:59.5.
  const std::tuple<const char*, std::optional<TimePoint>, std::string_view> cases[] = {
      {"UTC0", std::nullopt, "0001-01-01T00:00:00Z"},
      {"UTC0", t, "2024-05-01T08:30:00Z"},
      {"UTC0", t + milliseconds(500), "2024-05-01T08:30:00.5Z"},
      {"UTC0", t + nanoseconds(1), "2024-05-01T08:30:00.000000001Z"},
      {"XYZ-2", t + nanoseconds(123456789), "2024-05-01T10:30:00.123456789+02:00"},
      {"ABC+3:30", t, "2024-05-01T05:00:00-03:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", t, "2024-05-01T10:30:00+02:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", t - std::chrono::days(120), "2024-01-02T09:30:00+01:00"},
      {"XYZ-10", TimePoint(seconds(1735675200)), "2025-01-01T06:00:00+10:00"},  // 2024-12-31T20:00Z
      {"UTC0", TimePoint(milliseconds(-500)), "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& [tz, when, want] : cases) {
    // Set anew for each row and restored at the end of the iteration; it must be in place before
    // FormatExpiry looks up the offset.
    ScopedTimeZone zone(tz);
    EXPECT_EQ(FormatExpiry(when), want) << tz;
    if (when) {
      // The offset is part of the text, so parsing gives back the same instant in each of these
      // zones, down to the nanosecond.
      EXPECT_EQ(ParseExpiry(FormatExpiry(when)), when) << want;
    }
  }
}

TEST(Expiry, ParsesAnyRfc3339FormAndRefusesTheRest) {
  const TimePoint t = FixedNow();
  // The first rows spell one instant in different ways. A tenth fraction digit is cut off, not
  // rounded. Year 9999 exceeds what a TimePoint holds and becomes its maximum, so it still means
  // far in the future. 02:00 at +02:00 in year 1 is the zero time in UTC, hence no expiry. The
  // refused rows include impossible dates, a dot without digits, an offset without a colon and
  // trailing text.
  const std::pair<std::string_view, std::optional<TimePoint>> cases[] = {
      {"2024-05-01T08:30:00Z", t},
      {"2024-05-01t08:30:00z", t},
      {"2024-05-01 08:30:00Z", t},
      {"2024-05-01T10:30:00+02:00", t},
      {"2024-05-01T05:00:00-03:30", t},
      {"2024-05-01T08:30:00.25Z", t + milliseconds(250)},
      {"2024-05-01T08:30:00.1234567899Z", t + nanoseconds(123456789)},
      {"2024-02-29T00:00:00Z", TimePoint(seconds(1709164800))},
      {"9999-12-31T23:59:59Z", TimePoint::max()},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"0001-01-01T02:00:00+02:00", std::nullopt},
      {"", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T08:30:00", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:60:00Z", std::nullopt},
      {"2024-05-01T08:30:00.Z", std::nullopt},
      {"2024-05-01T08:30:00+0200", std::nullopt},
      {"2024-05-01T08:30:00Z ", std::nullopt},
      {"24-05-01T08:30:00Z", std::nullopt},
      {"not a time", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseExpiry(text), want) << text;
}

}  // namespace
}  // namespace nv::auth

namespace nv::auth {
namespace {

// Twenty processes writing the cache at once (kubectl starts get-token in
// parallel): every reader must see a whole JSON file, never a torn one, and
// the file must stay private.
TEST(TokenCacheConcurrency, TwentyWritersNeverLeaveATornOrReadableFile) {
  testing::TestWorld t;
  // 500 synced replaces in a queue: on a loaded machine under a sanitizer the
  // last in line waits longer than a run would. What is tested is that none
  // is lost or torn, not how long the queue takes.
  t.world.cache_lock_wait = std::chrono::minutes(5);
  constexpr int kWriters = 20;
  constexpr int kWritesEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Each child gets its own copy of the world and its store; what they share is the cache file
    // and its lock.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test result, so failures are
      // counted and passed on through the exit status.
      int failures = 0;
      for (int i = 0; i < kWritesEach; ++i) {
        // The long tail makes the file bigger, which gives an incomplete write more chance to
        // show.
        auth::Token tok{"token-" + std::to_string(w) + "-" + std::to_string(i) + std::string(200, 'x'), "bearer", "",
                        testing::FixedNow() + std::chrono::hours(1)};
        if (!persistTokenToCache(t.world, "profiles.p" + std::to_string(w), tok)) ++failures;
      }
      // _exit runs no destructors or exit handlers, so the child neither tears down the world it
      // inherited nor goes on with the parent's part of the test.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Read while they write.
  int torn = 0;
  // Torn reads are counted and judged after the children are reaped; a fatal assertion here would
  // return and leave them running.
  for (int i = 0; i < 200; ++i) {
    std::string text = t.CacheText();
    if (!doc::ParseJson(text)) ++torn;
  }
  // The final contents are settled only once all the writers have ended, so this loop must come
  // before the file is examined.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status of its own, so WIFEXITED is checked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(torn, 0);
  auto final_doc = doc::ParseJson(t.CacheText());
  ASSERT_TRUE(final_doc) << t.CacheText();
  // Every writer's entry is there, with its last token: none replaced the file
  // with a copy that lacked the others' entries.
  for (int w = 0; w < kWriters; ++w) {
    const doc::Value* entry = final_doc->find("profiles");
    entry = entry != nullptr ? entry->find("p" + std::to_string(w)) : nullptr;
    ASSERT_NE(entry, nullptr) << "p" << w << " in " << t.CacheText();
    // The writes are numbered from 0, so the last of 25 ends in "-24".
    EXPECT_EQ(entry->find("token")->as_string(), "token-" + std::to_string(w) + "-24" + std::string(200, 'x'));
  }
  struct stat st {};
  ASSERT_EQ(stat(t.world.cache_file.c_str(), &st), 0);
  // The mode has to hold after 500 replacements, not just after the first write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.world.cache_file.parent_path())) ++files;
  // The one file is the cache itself, so the locking may not leave a file of its own here either.
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace nv::auth

namespace nv::auth {
namespace {

// remove-profile drops its profile's entry while other runs store their
// tokens: each re-reads the cache under its lock, so no removed entry comes
// back and no stored one is lost.
TEST(TokenCacheConcurrency, RemovingTokensKeepsWhatOthersWriteMeanwhile) {
  testing::TestWorld t;
  t.world.cache_lock_wait = std::chrono::minutes(5);
  constexpr int kEach = 10;
  // One token serves all the entries, since this test compares only their names.
  const auth::Token tok{"t", "bearer", "", testing::FixedNow() + std::chrono::hours(1)};
  // Stored before the first fork, so each remover is certain to have an entry to remove.
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(persistTokenToCache(t.world, "profiles.old" + std::to_string(i), tok));
  std::vector<pid_t> children;
  for (int i = 0; i < 2 * kEach; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Children work in pairs: number 6 removes "old3" while number 7 stores "new3".
      const std::string n = std::to_string(i / 2);
      bool ok = true;
      if (i % 2 == 0) {
        auto removed = removeProfileFromCache(t.world, "old" + n);
        // Success is not enough: the result must also be true, meaning that the entry was still in
        // the file when this child held the lock.
        ok = removed.has_value() && *removed;
      } else {
        // Five rewrites per writer give a stale copy several chances to bring back a removed
        // entry; the loop stops at the first failure.
        for (int k = 0; k < 5 && ok; ++k) ok = persistTokenToCache(t.world, "profiles.new" + n, tok).has_value();
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto final_doc = doc::ParseJson(t.CacheText());
  ASSERT_TRUE(final_doc) << t.CacheText();
  std::vector<std::string> names;
  // find is dereferenced at once: the writers' entries keep "profiles" in place even when all the
  // old ones are gone.
  for (const auto& m : final_doc->find("profiles")->as_map()) names.emplace_back(m.key.view());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want;
  for (int i = 0; i < kEach; ++i) want.push_back("new" + std::to_string(i));
  // Both lists are sorted as text, so the comparison does not depend on the map's order and would
  // still hold with names such as "new10", which sorts before "new2".
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want) << t.CacheText();
  // Nothing cached for a name: nothing to remove, nothing written.
  auto again = removeProfileFromCache(t.world, "old0");
  // This process's store still holds "old0" from the start of the test. removeProfileFromCache
  // re-reads the file before looking, so it answers false, which is a successful result and not an
  // error.
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace nv::auth
