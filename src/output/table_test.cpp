/*
 * Compares table output with literal expected text, from single headers, cells and widths up to
 * whole tables and records, so that a change in padding or column gap shows as a mismatch. One
 * shared helper parses JSON literals into the values to be formatted. The last test feeds random
 * bytes through the list form and checks properties of the result instead of its exact text.
 */
#include "output/table.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "output/table_width.hpp"

namespace nv::output {
namespace {

// A literal that does not parse marks the test as failed without stopping it; the caller goes on
// with a null value.
doc::Value Json(std::string_view text) {
  auto v = doc::ParseJson(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : doc::Value();
}

TEST(TableHeader, ConvertsMemberNames) {
  // A dot stays only where each side is a digit, a space or the end of the name: "1." keeps its
  // dot, while the dot of "x." follows a letter, becomes a space and is trimmed. A name with only
  // spaces left gives one space.
  const std::pair<std::string, std::string> cases[] = {
      {"created_at", "CREATED AT"},
      {"a.b", "A B"},
      {"v1.2", "V1.2"},
      {"x.", "X"},
      {" ", " "},
      {"", " "},
      {"_id_", "ID"},
      {"1.", "1."},
      {".5", ".5"},
      {"a..b", "A  B"},
      {"a..1", "A .1"},  // the second dot sees the first one already turned into a space
      {"1 .2", "1 .2"},
      {"a._b", "A  B"},
      {"name", "NAME"},
      {"größe", "GRÖßE"},
      {"line\nbreak", "LINE BREAK"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TableHeader(in), want) << "header " << in;
}

TEST(TableCell, TextOfEachKindOfValue) {
  const std::string sixty(60, 'd');
  const std::string forty_eight(48, 'e');
  std::string wide;
  // Each of these takes three bytes and two columns, so a cut after 47 of them shows that the
  // limit counts characters, not bytes or columns.
  for (int i = 0; i < 50; ++i) wide += "日";
  std::string wide_cut;
  for (int i = 0; i < 47; ++i) wide_cut += "日";
  // Exactly 48 characters fit; a 49th brings the cut. ESC becomes a space and the rest of its
  // sequence stays as text. The C1 control is one character of two bytes, so it adds one space to
  // the typed one.
  const std::pair<doc::Value, std::string> cases[] = {
      {doc::Value(), ""},
      {Json(R"({"a": 1})"), "{…}"},
      {Json(R"(["x", "y", "z"])"), "[3 items]"},
      {Json("[]"), "[0 items]"},
      {doc::Value(true), "true"},
      {doc::Value(-42), "-42"},
      {doc::Value(1.7e9), "1.7e+09"},
      {doc::Value(0.5), "0.5"},
      {doc::Value(0.00001), "1e-05"},
      {doc::Value(123456.0), "123456"},
      {doc::Value(sixty), std::string(47, 'd') + "…"},
      {doc::Value(forty_eight), forty_eight},
      {doc::Value(forty_eight + "f"), std::string(47, 'e') + "…"},
      {doc::Value(wide), wide_cut + "…"},
      {doc::Value("line one\nline two"), "line one line two"},
      {doc::Value("crlf\r\nand\rcr\ttab\x1b[2Jesc"), "crlf and cr tab [2Jesc"},
      {doc::Value("c1 \xc2\x9b"
                  "31m"),
       "c1  31m"},
      {doc::Value("bad \xff\xfe bytes"), "bad \xff\xfe bytes"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatTableCell(v), want);
}

TEST(TableCell, CutNeverSplitsACharacter) {
  std::string s = std::string(46, 'a') + "é€😀";  // 49 characters of 1, 2, 3 and 4 bytes
  // The cut point is noted in bytes once 47 characters are written, here after é, and the text is
  // shortened to it when a 49th character turns up.
  EXPECT_EQ(truncateCell(s), std::string(46, 'a') + "é…");
  std::string bad = std::string(47, 'a') + "\xff\xff";  // stray bytes count one character each
  EXPECT_EQ(truncateCell(bad), std::string(47, 'a') + "…");
}

TEST(TableWidth, DisplayWidth) {
  // The combining accent, the tab and the escape sequences add no columns, so "a\tb" is 2 and the
  // hyperlink counts only the four of "link".
  const std::pair<std::string, size_t> cases[] = {
      {"abc", 3},      {"日本", 4}, {"e\u0301", 1}, {"\x1b[38;5;74mred\x1b[0m", 3},
      {"\xff\xfe", 2}, {"😀!", 3},   {"ｶﾀ", 2},      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"a\tb", 2},     {"", 0},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(DisplayWidth(s), want) << s;
  EXPECT_EQ(CharCount("a日😀\xff"), 4u);
}

TEST(TableColumns, PreferredFirstThenByteOrder) {
  // In byte order capitals come before "_", and "_" before small letters.
  EXPECT_EQ(orderTableColumns({"zone", "status", "Zeta", "id", "name", "_x", "id"}),
            (std::vector<std::string>{"id", "name", "status", "Zeta", "_x", "zone"}));
  EXPECT_EQ(orderTableColumns({"b", "a"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(orderTableColumns({}).empty());
}

TEST(TableList, Layouts) {
  // The row without a status gets blanks there so that ZONE still lines up. One element that is
  // not a map turns the whole list into a line per element, where null gives an empty line.
  const std::pair<const char*, std::string> cases[] = {
      {R"([{"zone": "fr-par-1", "id": "c-1", "status": "ready", "name": "prod", "kubeconfig": "secret"},
          {"id": "c-22", "name": "a", "zone": "nl"}])",
       "ID    NAME  STATUS  ZONE\n"
       "c-1   prod  ready   fr-par-1\n"
       "c-22  a             nl\n"},
      {R"([{"name": "日本", "n": 1}, {"name": "x", "n": 22}])",
       "NAME  N\n"
       "日本  1\n"
       "x     22\n"},
      {R"([{"id": "a", "tags": ["x", "y", "z"], "spec": {"k": 1}, "created_at": null}])",
       "ID  CREATED AT  SPEC  TAGS\n"
       "a               {…}   [3 items]\n"},
      {R"(["alpha", "beta"])", "alpha\nbeta\n"},
      {R"([{"id": 1}, "plain", null, 2.5])", "{…}\nplain\n\n2.5\n"},
      {"[]", "No results.\n"},
  };
  for (const auto& [json, want] : cases) EXPECT_EQ(formatTableList(Json(json).as_list()), want) << json;
}

TEST(TableObject, KeyValueRows) {
  EXPECT_EQ(formatTableObject(Json(R"({"tags": ["a", "b", "c"], "id": "x", "networking": {}, "spec": {"a": 1},
                                       "description": "first\nsecond"})")
                                  .as_map()),
            "KEY          VALUE\n"
            "id           x\n"
            "description  first second\n"
            "spec         {…}\n"
            "tags         [3 items]\n");
  EXPECT_EQ(formatTableObject(Json(R"({"kubeconfig": "k", "updated_at": "t", "auth_server": "a"})").as_map()),
            "KEY  VALUE\n");
}

TEST(TableText, ChoosesTheFormOfTheValue) {
  // A list under "items" wins over "data" whatever their order; if "items" is not a list, "data"
  // is tried, and then the map itself is shown. A bare string keeps its trailing spaces, unlike a
  // string in a list.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"data": [{"id": "d"}], "items": [{"id": "i"}]})", "ID\ni\n"},
      {R"({"items": "not a list", "data": [{"id": "d"}]})", "ID\nd\n"},
      {R"({"items": 3})", "KEY    VALUE\nitems  3\n"},
      {R"([{"id": "a", "note": ""}, {"id": "bb", "note": "n"}])", "ID  NOTE\na\nbb  n\n"},
      {R"(["trailing   "])", "trailing\n"},
      {R"("just text  ")", "just text  \n"},
      {"null", "\n"},
      {"12", "12\n"},
      {"[]", "No results.\n"},
  };
  for (const auto& [json, want] : cases) EXPECT_EQ(TableText(Json(json)), want) << json;
}

TEST(RenderTable, CellsAreShownSafely) {
  EXPECT_EQ(RenderTable({"node_name", "state"}, {{"n1", "\x1b[38;5;150mReady\x1b[0m"}, {"long-node", "a\nb"}, {"x"}}),
            "NODE NAME  STATE\n"
            "n1         \x1b[38;5;150mReady\x1b[0m\n"
            "long-node  a b\n"
            "x\n");
  EXPECT_EQ(RenderTable({}, {{"a", "b"}, {"ccc", "d", "e"}}), "a    b\nccc  d  e\n");
  // An escape sequence is kept only if it is a colour; this one would move the cursor, so its ESC
  // becomes a space.
  EXPECT_EQ(RenderTable({}, {{"cursor\x1b[2Aup"}}), "cursor [2Aup\n");
  EXPECT_EQ(RenderTable({}, {}), "");
}

TEST(RenderRecord, TurnsVerticalOnlyWhenTooWide) {
  const std::vector<std::string> headers = {"node", "cluster_id", "status"};
  const std::vector<std::string> values = {"worker-1", "c-123", "Ready"};
  const std::string wide =
      "NODE      CLUSTER ID  STATUS\n"
      "worker-1  c-123       Ready\n";
  const std::string tall =
      "node        worker-1\n"
      "cluster_id  c-123\n"
      "status      Ready\n";
  EXPECT_EQ(RenderRecord(headers, values, 0), wide);
  EXPECT_EQ(RenderRecord(headers, values, -5), wide);
  // The wide form takes 8 + 2 + 10 + 2 + 6 = 28 columns, so 28 still fits and 27 turns it
  // vertical, where the headers stay as given.
  EXPECT_EQ(RenderRecord(headers, values, 28), wide);
  EXPECT_EQ(RenderRecord(headers, values, 27), tall);
  EXPECT_EQ(RenderRecord(headers, {"only-node"}, 10), "node        only-node\ncluster_id\nstatus\n");
}

TEST(TableLines, LongestLineAndTrim) {
  EXPECT_EQ(longestLine("ab\n日本語\n\x1b[31mx\x1b[0m"), 6u);
  EXPECT_EQ(longestLine(""), 0u);
  // Spaces on a last line without a line break go too; leading spaces stay.
  EXPECT_EQ(trimLineEnds("a  \n b \n\n  "), "a\n b\n\n");
  EXPECT_EQ(trimLineEnds("keep\ttab\t \n"), "keep\ttab\t\n");
}

// Arbitrary bytes in values must never add or break lines, nor leave a control
// character that could move the cursor.
TEST(TableList, ArbitraryBytesKeepTheLineStructure) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  doc::List list;
  for (int r = 0; r < 200; ++r) {
    doc::Map m;
    for (int k = 0; k < 3; ++k) {
      std::string s(rng() % 120, '\0');
      for (char& c : s) c = static_cast<char>(rng() % 256);
      std::string key(1 + rng() % 5, '\0');
      for (char& c : key) c = static_cast<char>(rng() % 256);
      m.set(key, doc::Value(s));
      m.set(std::string(1, static_cast<char>('a' + k)), doc::Value(s));
    }
    list.push_back(doc::Value(std::move(m)));
  }
  std::string table = formatTableList(list);
  size_t lines = 0;
  for (unsigned char c : table) {
    if (c == '\n')
      ++lines;
    else
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c);
  }
  // One line for each of the 200 rows and one for the header.
  EXPECT_EQ(lines, list.size() + 1);
  EXPECT_EQ(TableText(doc::Value(list)), table);
}

}  // namespace
}  // namespace nv::output
