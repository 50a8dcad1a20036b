/*
 * The tests run DefaultFormatter against an in-memory writer and compare the exact text it
 * produces, down to the final line break. RunFormat builds a fresh store, formatter and writer for
 * each call, so no state passes from one case to the next. The test of non-finite numbers wires
 * these up by hand, because it has to look at the writer after a failure. The last test leaves the
 * formatter aside and checks how DecideColor weighs the terminal, the settings and the
 * environment.
 */
#include "output/formatter.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "config/store.hpp"
#include "doc/json.hpp"
#include "sys/environment.hpp"
#include "output/color.hpp"

namespace nv::output {
namespace {

// Cases fill this with designated initializers, which must follow the order of the fields. The
// first three go through the store; color goes straight to the constructor.
struct Settings {
  std::string format = "auto";
  std::string query;
  bool raw = false;
  bool color = false;
};

// The lambda keeps a reference and reads the store at each call, so the store must outlive the
// formatter that holds it.
FormatSettingsFunc SettingsOf(const config::Store& store) {
  return [&store] {
    return FormatSettings{store.GetString("output-format"), store.GetString("query"), store.GetBool("raw")};
  };
}

// On failure only the error comes back and any text in the writer is dropped, so a test about
// partial output needs its own writer.
Result<std::string> RunFormat(const doc::Value* value, const Settings& s) {
  config::Store store;
  store.Set("output-format", doc::Value(s.format));
  store.Set("query", doc::Value(s.query));
  store.Set("raw", doc::Value(s.raw));
  io::StringWriter out;
  DefaultFormatter f(s.color, SettingsOf(store), out);
  if (auto st = f.Format(value); !st) return Fail(st.error());
  return out.text();
}

// A malformed literal records a failure and yields a default value, so the caller goes on instead
// of dereferencing an error.
doc::Value Json(std::string_view text) {
  auto v = doc::ParseJson(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : doc::Value();
}

// The expected texts also pin the key order: "b" comes before "a" in the input and after it in the
// output.
TEST(Format, FormsAndShortcuts) {
  struct Case {
    const char* name;
    std::string input;
    Settings settings;
    std::string want;
  } cases[] = {
      {"indented json, html kept", R"({"b":[1,2.5,1e21],"a":"<x> & y"})", {},
       "{\n  \"a\": \"<x> & y\",\n  \"b\": [\n    1,\n    2.5,\n    1e+21\n  ]\n}\n"},
      {"empty containers", R"({"l":[],"m":{}})", {}, "{\n  \"l\": [],\n  \"m\": {}\n}\n"},
      {"null", "null", {}, "null\n"},
      {"query matching nothing prints null", R"([])", {.query = "[?a=='b'] | [0]"}, "null\n"},
      {"raw string is bare", R"({"id":"abc"})", {.query = "id", .raw = true}, "abc"},
      {"raw list of ids, one per line", R"({"ids":["a",null,3,1.5e6,true]})", {.query = "ids", .raw = true},
       "a\nnull\n3\n1.5e+06\ntrue\n"},
      {"raw empty list prints nothing", "[]", {.raw = true}, ""},
      {"raw map is compact json", R"({"b":1,"a":{"c":[1]}})", {.raw = true}, "{\"a\":{\"c\":[1]},\"b\":1}\n"},
      {"raw list holding a map is compact json", R"([1,{"a":1}])", {.raw = true}, "[1,{\"a\":1}]\n"},
      {"raw yaml is never highlighted", R"({"a":1})", {.format = "yaml", .raw = true, .color = true}, "a: 1\n"},
      {"yaml", R"({"b":[1,"x"],"a":null})", {.format = "yaml"}, "a: null\nb:\n- 1\n- x\n"},
      {"table of a scalar", R"("hello")", {.format = "table"}, "hello\n"},
      {"table of null", "null", {.format = "table"}, "\n"},
      {"table of an empty list", "[]", {.format = "table"}, "No results.\n"},
      {"table prefers items over data", R"({"data":[{"id":"d"}],"items":[{"id":"i"}]})", {.format = "table"},
       "ID\ni\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Value v = Json(c.input);
    auto got = RunFormat(&v, c.settings);
    // Must be an ASSERT: the next line dereferences the result, which holds no text after an
    // error.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

// An absent result is not JSON null: nullptr prints nothing even with a query set, while a null
// value prints "null".
TEST(Format, AbsentResultPrintsNothingInEveryForm) {
  for (const char* format : {"auto", "json", "yaml", "table"}) {
    auto got = RunFormat(nullptr, {.format = format, .query = "a"});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "");
  }
}

TEST(Format, BadQueryFailsAndWritesNothing) {
  doc::Value v = Json(R"({"a":1})");
  // Three kinds of failure: an unfinished filter, a string passed to abs, which takes a number,
  // and a function that does not exist.
  for (const char* query : {"[?", "abs(`\"x\"`)", "unknown_fn(@)"}) {
    SCOPED_TRACE(query);
    EXPECT_FALSE(RunFormat(&v, {.query = query}));
  }
}

TEST(Format, NonFiniteNumbersFailTheJsonFormBeforeAnythingIsWritten) {
  // Built by hand since JSON text cannot express NaN. The valid 1 comes first, so output written
  // element by element would already have left text behind.
  doc::Value v(doc::List{doc::Value(1), doc::Value(std::numeric_limits<double>::quiet_NaN())});
  config::Store store;
  store.Set("output-format", doc::Value("json"));
  io::StringWriter out;
  DefaultFormatter f(false, SettingsOf(store), out);
  auto st = f.Format(&v);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "json: unsupported value: NaN");
  EXPECT_EQ(out.text(), "");
}

TEST(Format, ColourHighlightsJsonOnlyWhenOnAndNotRaw) {
  doc::Value v = Json(R"({"a":"b"})");
  auto coloured = RunFormat(&v, {.color = true});
  ASSERT_TRUE(coloured);
  // Only the common start of the 256-colour escapes is matched, so the test does not depend on
  // which colours the style picks.
  EXPECT_NE(coloured->find("\x1b[38;5;"), std::string::npos);
  EXPECT_TRUE(coloured->ends_with("\n"));
  auto raw = RunFormat(&v, {.raw = true, .color = true});
  EXPECT_EQ(*raw, "{\"a\":\"b\"}\n");
  auto table = RunFormat(&v, {.format = "table", .color = true});
  EXPECT_EQ(table->find('\x1b'), std::string::npos);
}

// A null pointer leaves the variable unset, which differs from an empty string: an empty NO_COLOR
// still allows colour, "1" forbids it. NO_COLOR also wins over an explicit request for colour, and
// such a request wins over a dumb terminal.
TEST(ColorDecision, TerminalSettingsAndNoColor) {
  struct Case {
    bool tty;
    const char* color;
    const char* nocolor;
    const char* no_color_env;
    bool want;
    const char* term = nullptr;
  } cases[] = {
      {true, nullptr, nullptr, nullptr, true},
      {false, nullptr, nullptr, nullptr, false},
      {false, "true", nullptr, nullptr, true},
      {true, "true", "true", nullptr, false},
      {true, nullptr, nullptr, "1", false},
      {true, nullptr, nullptr, "", true},
      {false, "1", nullptr, "yes", false},
      {true, nullptr, nullptr, nullptr, false, "dumb"},
      {true, nullptr, nullptr, nullptr, true, "xterm-256color"},
      {true, "true", nullptr, nullptr, true, "dumb"},  // asked for by name
  };
  for (const auto& c : cases) {
    sys::MapEnvironment env;
    if (c.color) env.Set("NORVANE_COLOR", c.color);
    if (c.nocolor) env.Set("NORVANE_NOCOLOR", c.nocolor);
    if (c.no_color_env) env.Set("NO_COLOR", c.no_color_env);
    if (c.term) env.Set("TERM", c.term);
    config::Store store(&env);
    store.SetEnvPrefix("NORVANE");
    store.AutomaticEnv();
    auto d = DecideColor(c.tty, store.GetBool("color"), store.GetBool("nocolor"), env);
    EXPECT_EQ(d.color, c.want) << c.tty << c.color << c.nocolor << c.no_color_env << c.term;
    // The terminal flag repeats the input even where a setting forces colour on or off.
    EXPECT_EQ(d.terminal, c.tty);
  }
}

}  // namespace
}  // namespace nv::output
