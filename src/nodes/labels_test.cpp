/*
 * Checks the parsers of label and taint values against exact results and exact error texts.
 * Refusal cases put a valid value ahead of the bad one, so they also show that one bad value fails
 * the whole call.
 */
#include "nodes/labels.hpp"

#include <gtest/gtest.h>

namespace nv::nodes {
namespace {

TEST(ParseLabels, SplitsAtTheFirstEqualsAndLaterKeysWin) {
  // "a=b=c" gives key a and value "b=c". The comma in "team=x,y" does not split the value, and the
  // second team replaces the first.
  auto labels = parseLabels({"a=b=c", "empty=", "team=x,y", "team=z"});
  ASSERT_TRUE(labels) << labels.error().text();
  EXPECT_EQ(*labels, (Labels{{"a", "b=c"}, {"empty", ""}, {"team", "z"}}));
}

TEST(ParseLabels, RefusesAMissingKeyOrEquals) {
  struct Case {
    std::string value, message;
  } cases[] = {
      {"=a", "invalid label \"=a\": expected key=value"},
      {"a", "invalid label \"a\": expected key=value"},
      {"say \"hi\"\t", "invalid label \"say \\\"hi\\\"\\t\": expected key=value"},
  };
  for (const Case& c : cases) {
    auto labels = parseLabels({"ok=1", c.value});
    ASSERT_FALSE(labels) << c.value;
    EXPECT_EQ(labels.error().text(), c.message);
  }
}

TEST(ParseTaints, KeyValueAndEffect) {
  // The repeated first taint must appear twice and in its place. "k=:NoExecute" and
  // "dedicated:NoSchedule" both yield an empty value, with or without the equals sign.
  auto taints = parseTaints({"dedicated=gpu:NoSchedule", "dedicated:NoSchedule", "x=1:PreferNoSchedule",
                             "dedicated=gpu:NoSchedule", "k=:NoExecute"});
  ASSERT_TRUE(taints) << taints.error().text();
  std::vector<provision::Taint> want = {{"dedicated", "gpu", "NoSchedule"},
                                        {"dedicated", "", "NoSchedule"},
                                        {"x", "1", "PreferNoSchedule"},
                                        {"dedicated", "gpu", "NoSchedule"},
                                        {"k", "", "NoExecute"}};
  EXPECT_EQ(*taints, want);
}

TEST(ParseTaints, RefusalsNameTheWholeValue) {
  // Three separate checks are covered: no colon at all, an empty key, and an effect outside the
  // list. Effects match by exact case, so "noschedule" is refused, as is the empty effect of "a:".
  struct Case {
    std::string value, message;
  } cases[] = {
      {"dedicated=gpu", "invalid taint \"dedicated=gpu\": expected key=value:Effect or key:Effect"},
      {"=x:NoSchedule", "invalid taint \"=x:NoSchedule\": the key is empty"},
      {":NoSchedule", "invalid taint \":NoSchedule\": the key is empty"},
      {"a=b:c:NoSchedule",
       "invalid taint \"a=b:c:NoSchedule\": the effect must be NoSchedule, PreferNoSchedule or NoExecute"},
      {"a:noschedule", "invalid taint \"a:noschedule\": the effect must be NoSchedule, PreferNoSchedule or NoExecute"},
      {"a:", "invalid taint \"a:\": the effect must be NoSchedule, PreferNoSchedule or NoExecute"},
  };
  for (const Case& c : cases) {
    auto taints = parseTaints({"ok:NoSchedule", c.value});
    ASSERT_FALSE(taints) << c.value;
    EXPECT_EQ(taints.error().text(), c.message);
  }
}

}  // namespace
}  // namespace nv::nodes
