/*
 * Table tests for quantity parsing, rounding and the two summary texts, plus the readiness rule
 * for a node's conditions. Valid texts go through a helper that reports a parse failure and
 * carries on with zero, so one bad row does not stop the others.
 */
#include "nodes/quantity.hpp"

#include <gtest/gtest.h>

#include "nodes/node.hpp"

namespace nv::nodes {
namespace {

Quantity Q(std::string_view text) {
  auto q = Quantity::Parse(text);
  EXPECT_TRUE(q) << text;
  return q ? *q : Quantity();
}

// The rows with excess precision pin the rounding: "1.0005" is 1000.5 thousandths and gives
// "1001m".
TEST(Quantity, CpuText) {
  struct Case {
    std::string_view quantity, text;
  } cases[] = {
      {"3500m", "3500m"}, {"3.5", "3500m"}, {"3.2", "3200m"},  {"4", "4"},       {"3.92", "3920m"},
      {"4000m", "4"},     {"1e3", "1000"},  {"0.0001", "1m"},  {"100u", "1m"},   {"2k", "2000"},
      {"1500000n", "2m"}, {"0", "0"},       {"+1.5", "1500m"}, {"500m", "500m"}, {"1.0005", "1001m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpuString(Q(c.quantity)), c.text) << c.quantity;
  }
}

// Decimal and binary suffixes differ visibly: "1G" is 10^9 / 2^30, about 0.93, hence "0.9 GiB".
TEST(Quantity, MemoryText) {
  struct Case {
    std::string_view quantity, text;
  } cases[] = {
      {"16Gi", "16.0 GiB"},        {"16777216Ki", "16.0 GiB"}, {"16301748Ki", "15.5 GiB"}, {"0", "0.0 GiB"},
      {"17179869184", "16.0 GiB"}, {"1G", "0.9 GiB"},          {"1.5Gi", "1.5 GiB"},       {"2048Mi", "2.0 GiB"},
      {"1Ti", "1024.0 GiB"},       {"1e9", "0.9 GiB"},         {"1E", "931322574.6 GiB"},  {"1.5", "0.0 GiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(memoryString(Q(c.quantity)), c.text) << c.quantity;
}

TEST(Quantity, MalformedTextIsRefused) {
  // "1.2.3" fails because the second point ends the number and ".3" is no known suffix.
  for (std::string_view text : {"", "abc", "4 cores", "1Gb", "--1", "1e", "1.2.3", "Ki"})
    EXPECT_FALSE(Quantity::Parse(text)) << text;
}

TEST(Quantity, RoundsUpAndSaturates) {
  EXPECT_EQ(Q("1.5").CeilScaled(0), 2);
  EXPECT_EQ(Q("-1.5").CeilScaled(0), -1);
  EXPECT_EQ(Q("1.001").CeilScaled(2), 101);
  // 16 × 2^60 is 2^64, beyond int64.
  EXPECT_EQ(Q("16Ei").CeilScaled(0), INT64_MAX);
  // The scaled exponent is -47, so this takes the shortcut for tiny values and still rounds up to
  // 1.
  EXPECT_EQ(Q("1e-50").CeilScaled(3), 1);
}

// The status must be exactly "True", lower case does not count, and a later Ready entry cannot
// overrule the first.
TEST(IsReady, TheFirstReadyConditionDecides) {
  struct Case {
    std::vector<NodeCondition> conditions;
    bool ready;
  } cases[] = {
      {{{"MemoryPressure", "False"}, {"Ready", "True"}}, true},
      {{{"Ready", "False"}}, false},
      {{{"Ready", "Unknown"}}, false},
      {{{"Ready", "true"}}, false},
      {{{"Ready", "False"}, {"Ready", "True"}}, false},
      {{{"DiskPressure", "True"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isReady(Node{.conditions = c.conditions}), c.ready);
}

}  // namespace
}  // namespace nv::nodes
