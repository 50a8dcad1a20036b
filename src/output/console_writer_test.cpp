/*
 * Checks the text that ConsoleWriter makes of JSON log events: the order and quoting of the parts,
 * the colours, the escaping, and the refusal of input that is no event. The line tests go through
 * Format, which runs one event into a string and leaves the comparison to its caller. Expected
 * lines are written out in full, so a change to spacing, field order or escape codes shows up
 * here.
 */
#include "output/console_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nv::output {
namespace {

std::string Format(std::string_view event, bool no_color = true) {
  io::StringWriter out;
  ConsoleWriter w{&out, no_color};
  auto n = w.Write(event);
  EXPECT_TRUE(n.has_value()) << event;
  if (n) {
    // Write reports how much input it took, not the length of the line it made.
    EXPECT_EQ(*n, event.size());
  }
  return out.text();
}

TEST(ConsoleWriter, LinesWithColourOff) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"level":"warn","caller":"/src/auth/token_cache.cpp:42","time":"2024-01-01T00:00:00Z",
          "message":"failed to persist token to cache; followers may not see it","error":"open /x: permission denied"})",
       "WARN token_cache.cpp:42 failed to persist token to cache; followers may not see it\n"
       "open /x: permission denied\n"},
      {R"({"level":"debug","caller":"a/log.cpp:7","message":"Making request","url":"https://api.x/v1?a=b","payload":"{\"a\":1}"})",
       "DEBUG log.cpp:7 Making request payload=\"{\\\"a\\\":1}\" url=https://api.x/v1?a=b\n"},
      {R"({"level":"info","caller":"x.cpp:1","message":"m","spaced":"two words","empty":"","n":1.50,"big":12345678901234567890,
          "ok":true,"nil":null,"obj":{"b":[1,2.0]},"utf":"é","tab":"a\tb","Z":"upper"})",
       "INFO x.cpp:1 m Z=upper big=12345678901234567890 empty= n=1.50 nil=null obj={\"b\":[1,2.0]} ok=true "
       "spaced=\"two words\" tab=\"a\\tb\" utf=\"é\"\n"},
      {R"({"level":42,"caller":"x.cpp:1","message":"odd level"})", "???? x.cpp:1 odd level\n"},
      {R"({"caller":"x.cpp:1","message":"no level"})", "???? x.cpp:1 no level\n"},
      {R"({"level":"trace","caller":"x.cpp:1","message":"custom","k":"v"})", "TRACE x.cpp:1 custom k=v\n"},
      {R"({"level":"error","caller":"x.cpp:1","message":{"a":1},"error":{"code":5}})",
       "ERROR x.cpp:1 {\"a\":1}\n{\"code\":5}\n"},
      {R"({"level":"warn","message":"no caller"})", "WARN no caller\n"},
  };
  for (const auto& [event, want] : cases) EXPECT_EQ(Format(event), want);
}

TEST(ConsoleWriter, CallerShowsTheLastPathElement) {
  // Trailing slashes go before the last slash is looked for, so "a/b/" gives "b" and "///" shrinks
  // to "/".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"///", "/"},
      {"a/b/c.go:12", "c.go:12"},
      {"a/b/", "b"},
      {"/src/output/logger.cpp:9//", "logger.cpp:9"},
      {"main.cpp:3", "main.cpp:3"},
  };
  for (const auto& [caller, want] : cases) {
    std::string event = std::string(R"({"level":"info","message":"m","caller":")") + caller + "\"}";
    EXPECT_EQ(Format(event), std::string("INFO ") + want + " m\n") << caller;
  }
}

TEST(ConsoleWriter, ColourOnColoursLevelAndFieldNamesOnly) {
  std::string got = Format(R"({"level":"warn","caller":"d/f.cpp:3","message":"hi","url":"u v","n":2,"error":"boom"})",
                           /*no_color=*/false);
  // 172 is the warn colour, used again for the field names. Caller and message get colour 0, a
  // reset on either side; the equals signs, values and error line carry no codes.
  EXPECT_EQ(got,
            "\x1b[38;5;172mWARN\x1b[0m \x1b[0mf.cpp:3\x1b[0m \x1b[0mhi\x1b[0m"
            " \x1b[38;5;172mn\x1b[0m=2 \x1b[38;5;172murl\x1b[0m=\"u v\"\n"
            "boom\n");
  // An unknown level has colour 0, and its field names take that over.
  EXPECT_EQ(Format(R"({"level":"nope","caller":"f:1","message":"m","k":"v"})", false),
            "\x1b[0mNOPE\x1b[0m \x1b[0mf:1\x1b[0m \x1b[0mm\x1b[0m \x1b[0mk\x1b[0m=v\n");
}

// Messages, errors and field names carry text from answers and files: an
// escape sequence or a line feed in them must not reach the terminal raw.
TEST(ConsoleWriter, ControlCharactersFromTheEventAreEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"level":"warn","message":"failed","detail":{"t":"retitled\u001b]0;pwned\u0007"},"error":"line\nforged WARN x.cpp:1 ok"})",
       "WARN failed detail={\"t\":\"retitled\\u001b]0;pwned\\u0007\"}\nline\\nforged WARN x.cpp:1 ok\n"},
      {R"({"level":"info\u001b[2J","caller":"a/\u009b2Jx.cpp:1","message":"m","k\u007f":{"v":"\u0085"}})",
       "INFO\\x1b[2J \\u009b2Jx.cpp:1 m k\\x7f={\"v\":\"\\u0085\"}\n"},
      // The message is the program's own: a verbose dump keeps its lines.
      {R"({"level":"debug","message":"Making request:\nGET / HTTP/1.1"})", "DEBUG Making request:\nGET / HTTP/1.1\n"},
      {R"({"level":"info","message":"caf\u00e9 \u2028 plain"})", "INFO caf\u00e9 \u2028 plain\n"},
  };
  for (const auto& [event, want] : cases) EXPECT_EQ(Format(event), want) << event;
  // The colour is chosen from the level before escaping, and "warn" followed by ESC matches no
  // known level, so resets stand in place of 172.
  EXPECT_EQ(Format(R"({"level":"warn\u001b","message":"a"})", /*no_color=*/false),
            "\x1b[0mWARN\\x1b\x1b[0m \x1b[0ma\x1b[0m\n");
}

TEST(ConsoleWriter, UndecodableEventWritesNothing) {
  // The array and the string are valid JSON but not objects; the last input is an object with text
  // after it.
  for (std::string_view bad : {"", "{", "not json", "[1,2]", "\"text\"", "{\"level\":\"info\"} trailing"}) {
    io::StringWriter out;
    ConsoleWriter w{&out, true};
    EXPECT_FALSE(w.Write(bad).has_value()) << bad;
    EXPECT_EQ(out.text(), "");
  }
}

TEST(ConsoleWriter, Colorize) {
  EXPECT_EQ(colorize("x", 204, false), "x");
  EXPECT_EQ(colorize("x", 204, true), "\x1b[38;5;204mx\x1b[0m");
  EXPECT_EQ(colorize("x", 0, true), "\x1b[0mx\x1b[0m");
}

TEST(ConsoleWriter, OneWritePerEvent) {
  // The error adds a second line, yet both lines are built in one buffer and must arrive in a
  // single call.
  class Counting : public io::Writer {
   public:
    void Write(std::string_view) override { ++writes; }
    int writes = 0;
  } out;
  ConsoleWriter w{&out, true};
  ASSERT_TRUE(w.Write(R"({"level":"warn","caller":"f:1","message":"m","error":"e"})").has_value());
  EXPECT_EQ(out.writes, 1);
}

}  // namespace
}  // namespace nv::output
