#include "nodes/node_result.hpp"

#include <gtest/gtest.h>

#include "doc/json.hpp"
#include "errors/cli_error.hpp"
#include "nodes/render_result.hpp"
#include "standin/node_cluster.hpp"

namespace nv::nodes {
namespace {

// Shows exactly what it was given, so a test sees the truncation to whole seconds.
Node StandinNode(const std::string& name) {
  auto node = decodeNode(standin::NodeCluster::NodeRecord(name, "True"));
  EXPECT_TRUE(node) << node.error().text();
  // EXPECT_TRUE does not stop the helper, so a failed decode must not be dereferenced; an empty
  // Node is returned instead.
  return node ? *node : Node{};
}

TEST(NodeResult, SummaryOfAKubeletsRecord) {
  Node node = StandinNode("gpu-1");
  // Fractions of a core show the switch to thousandths: 3.5 becomes "3500m" and 3.2 becomes
  // "3200m".
  node.capacity["cpu"] = *Quantity::Parse("3.5");
  node.allocatable["cpu"] = *Quantity::Parse("3.2");
  // 61999 ms is just short of 62 s, so truncation gives "1m1s" where rounding would give "1m2s".
  doc::Value result = nodeResult(node, std::chrono::milliseconds(61999));
  doc::Value want(doc::Map{
      {"name", "gpu-1"},
      {"status", "Ready"},
      {"os", "Ubuntu 24.04.1 LTS"},
      {"kernel", "6.8.0-49-generic"},
      {"architecture", "amd64"},
      {"kubelet", "v1.31.4"},
      {"container_runtime", "containerd://1.7.27"},
      {"cpu", "3500m"},
      {"cpu_allocatable", "3200m"},
      {"memory", "16.0 GiB"},
      {"memory_allocatable", "15.3 GiB"},
      {"region", "eu-central"},
      {"zone", "eu-central-1a"},
      {"ready_after", "1m1s"},
  });
  EXPECT_EQ(result, want) << doc::ToJson(result).value_or("");

  TableForm table = nodeTable(result);
  EXPECT_EQ(table.headings,
            (std::vector<std::string>{"NAME", "STATUS", "READY AFTER", "OS", "KERNEL", "ARCH", "KUBELET", "RUNTIME",
                                      "CPU (ALLOCATABLE)", "MEMORY (ALLOCATABLE)", "REGION", "ZONE"}));
  EXPECT_EQ(table.row,
            (std::vector<std::string>{"gpu-1", "Ready", "1m1s", "Ubuntu 24.04.1 LTS", "6.8.0-49-generic",
                                      "amd64", "v1.31.4", "containerd 1.7.27", "3500m (3200m)", "16.0 GiB (15.3 GiB)",
                                      "eu-central", "eu-central-1a"}));
}

TEST(NodeResult, MissingLabelsAndResourcesAndOddValues) {
  // This record has no labels, capacity or allocatable, yet it decodes, and the summary fills in
  // empty strings and zeros.
  auto node = decodeNode(*doc::ParseJson(R"({"metadata":{"name":"bare"},"status":{"nodeInfo":{}}})"));
  ASSERT_TRUE(node) << node.error().text();
  doc::Value result = nodeResult(*node, std::chrono::seconds(0));
  EXPECT_EQ(*result.find("zone"), doc::Value(""));
  EXPECT_EQ(*result.find("cpu"), doc::Value("0"));
  EXPECT_EQ(*result.find("memory"), doc::Value("0.0 GiB"));
  TableForm table = nodeTable(result);
  EXPECT_EQ(table.row.back(), "");
  // Index 8 is the CPU column, which joins capacity and allocatable.
  EXPECT_EQ(table.row[8], "0 (0)");

  // Only the first "://" gives way; a member that is not a string is an empty cell.
  result.as_map()["container_runtime"] = doc::Value("cri-o://1.30://x");
  result.as_map()["name"] = doc::Value(int64_t{7});
  table = nodeTable(result);
  EXPECT_EQ(table.row[7], "cri-o 1.30://x");
  EXPECT_EQ(table.row[0], "");

  // What the machine reported is shown without its control characters: the
  // table would keep a colour, and nothing may retitle the terminal.
  result.as_map()["os"] = doc::Value(
      "\x1b]0;PWNED\x07\x1b[41mDebian\xc2\x9b"
      "2J");
  table = nodeTable(result);
  // Each control character becomes one space: the bell and the escape after it give two, while the
  // bytes c2 9b are a single UTF-8 control character and give one. The printable rest of each
  // sequence stays.
  EXPECT_EQ(table.row[3], " ]0;PWNED  [41mDebian 2J");
}

TEST(DecodeNode, RefusesAMalformedRecord) {
  // Each body breaks one rule: a numeric name, conditions that are not an array, a quantity that
  // does not parse, a numeric label, and a top level that is not an object.
  for (const char* body : {R"({"metadata":{"name":5}})", R"({"status":{"conditions":{}}})",
                           R"({"status":{"capacity":{"cpu":"four"}}})", R"({"metadata":{"labels":{"a":1}}})", "[]"})
    EXPECT_FALSE(decodeNode(*doc::ParseJson(body))) << body;
}

// Holds the settings, streams and formatter that renderResult needs. The formatter gets a function
// that reads the configuration, so Render can set the format after the formatter has been built.
class RenderResult : public ::testing::Test {
 protected:
  RenderResult()
      : formatter(
            false, [this] { return output::FormatSettings{.output_format = config.GetString("output-format")}; }, out) {
    streams.out = &out;
  }
  Status Render(std::string format, bool terminal, int width = 0) {
    config.Set("output-format", doc::Value(format));
    streams.out_terminal = terminal;
    doc::Value result(doc::Map{{"name", "n1"}, {"status", "Configured"}, {"configured_in", "1m5s"}});
    return renderResult(ResultOutput{&config, &streams, &formatter, width}, result,
                        TableForm{{"NAME", "STATUS", "CONFIGURED IN"}, {"n1", "Configured", "1m5s"}});
  }

  config::Store config;
  io::StringWriter out;
  io::Streams streams;
  output::DefaultFormatter formatter;
};

TEST_F(RenderResult, TableAtATerminalTheFormatterElsewhere) {
  const std::string table = "NAME  STATUS      CONFIGURED IN\nn1    Configured  1m5s\n";
  const std::string json = "{\n  \"configured_in\": \"1m5s\",\n  \"name\": \"n1\",\n  \"status\": \"Configured\"\n}\n";
  // "auto" depends on the terminal, while "table" and "json" hold either way. The table is 31
  // columns wide, so at width 20 it turns into one heading and value per line; width 0 sets no
  // such limit.
  struct Case {
    std::string format;
    bool terminal;
    int width;
    std::string out;
  } cases[] = {
      {"auto", true, 0, table},
      {"table", false, 0, table},
      {"auto", false, 0, json},
      {"json", true, 0, json},
      {"yaml", false, 0, "configured_in: 1m5s\nname: n1\nstatus: Configured\n"},
      {"auto", true, 20, "NAME           n1\nSTATUS         Configured\nCONFIGURED IN  1m5s\n"},
  };
  for (const Case& c : cases) {
    // Assigning to the same object clears the text while streams.out still points at it.
    out = io::StringWriter();
    auto st = Render(c.format, c.terminal, c.width);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(out.text(), c.out) << c.format << " terminal=" << c.terminal;
  }
}

TEST_F(RenderResult, AFormatterFailureIsAnInternalError) {
  // The query "[[[" is there to make the formatter fail.
  output::DefaultFormatter failing(
      false, [] { return output::FormatSettings{.output_format = "json", .query = "[[["}; }, out);
  // Choosing json sends the result to the failing formatter; the table path would not touch it.
  config.Set("output-format", doc::Value("json"));
  auto st = renderResult(ResultOutput{&config, &streams, &failing, 0}, doc::Value(doc::Map{{"name", "n1"}}), {});
  ASSERT_FALSE(st);
  const CLIError* rec = st.error().Find<CLIError>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Kind, ErrKind::Internal);
  EXPECT_EQ(rec->Op, "AddSelfManagedNode");
  // A failed render must leave no partial output behind.
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace nv::nodes
