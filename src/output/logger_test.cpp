/*
 * Compares the logger's output, captured in memory, with exact text, and checks which events write
 * nothing. Expected callers are computed from `__LINE__`, so the statement that starts an event
 * must stay directly below the line that records the number; inserting a line between them breaks
 * the test.
 */
#include "output/logger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "output/console_writer.hpp"

namespace nv::output {
namespace {

// Matches the logged caller only while `__FILE__` and `std::source_location` spell the path the
// same way.
std::string Caller(int line) { return std::string(__FILE__) + ":" + std::to_string(line); }

TEST(Logger, EventIsOneJsonObjectWithFieldsInOrder) {
  io::StringWriter out;
  Logger log(&out);
  doc::Map m{{"k", doc::Value(1)}};
  const int line = __LINE__ + 1;  // the caller is the line that starts the event
  log.Warn()
      .Str("url", "https://x/\"q\"")
      .Int("n", -3)
      .Bool("ok", true)
      .Float("f", 0.5)
      .Any("v", doc::Value(m))
      .Err(Error::New("boom").Wrap("saving"))
      .Msg("line1\nline2");
  // The message is set last yet expected ahead of the fields, and the error closes the object
  // although `Err` is called before `Msg`.
  EXPECT_EQ(out.text(), R"({"level":"warn","caller":")" + Caller(line) +
                            R"(","message":"line1\nline2","url":"https://x/\"q\"","n":-3,"ok":true,"f":0.5,)"
                            R"("v":{"k":1},"error":"saving: boom"})"
                            "\n");
}

TEST(Logger, LevelsBelowTheMinimumWriteNothing) {
  io::StringWriter out;
  Logger log(&out);
  log.SetLevel(Level::Warn);
  EXPECT_EQ(log.level(), Level::Warn);
  EXPECT_FALSE(log.Debug().enabled());
  EXPECT_FALSE(log.Info().enabled());
  log.Debug().Str("a", "b").Msg("hidden");
  log.Info().Msg("hidden");
  log.Error().Msg("shown");
  log.Warn().Msg("shown");
  log.SetLevel(Level::Disabled);
  log.Error().Msg("hidden");
  // One newline per event: the error and the warning pass, which shows that an event exactly at
  // the minimum level is written.
  EXPECT_EQ(std::count(out.text().begin(), out.text().end(), '\n'), 2);
  EXPECT_EQ(out.text().find("hidden"), std::string::npos);
  // Without a sink even the highest level is disabled.
  EXPECT_FALSE(Logger(nullptr).Error().enabled());
}

TEST(Logger, WithAddsAFieldToEveryEventOfTheCopy) {
  io::StringWriter out;
  Logger base(&out);
  Logger req = base.With("request-id", "1f3a");
  const int line = __LINE__ + 1;
  req.Debug().Str("x", "y").Msg("m");
  base.Debug().Msg("plain");
  // The second event comes from `base` and must lack the request id, since `With` changes only its
  // copy.
  EXPECT_EQ(out.text(), R"({"level":"debug","caller":")" + Caller(line) +
                            R"(","message":"m","request-id":"1f3a","x":"y"})"
                            "\n"
                            R"({"level":"debug","caller":")" +
                            Caller(line + 1) +
                            R"(","message":"plain"})"
                            "\n");
}

TEST(Logger, ThroughTheConsoleWriter) {
  io::StringWriter err;
  ConsoleSink sink(ConsoleWriter{&err, true});
  Logger log(&sink);
  const int line = __LINE__ + 1;
  log.With("request-id", "ab12").Debug().Str("url", "https://h/p").Msg("Got response");
  log.Warn().Err(Error::New("disk full")).Msg("failed to persist token to cache; followers may not see it");
  // In this form the caller is cut to the file name, the fields follow the message unquoted, and
  // the error gets a line of its own.
  EXPECT_EQ(err.text(), "DEBUG logger_test.cpp:" + std::to_string(line) +
                            " Got response request-id=ab12 url=https://h/p\n"
                            "WARN logger_test.cpp:" +
                            std::to_string(line + 1) +
                            " failed to persist token to cache; followers may not see it\n"
                            "disk full\n");
}

TEST(Logger, AnEventNeverFinishedWritesNothing) {
  io::StringWriter out;
  Logger log(&out);
  {
    auto e = log.Info();
    e.Str("a", "b");
  }
  auto moved = log.Info();
  auto target = std::move(moved);
  EXPECT_FALSE(moved.enabled());  // NOLINT: checking the moved-from state on purpose
  target.Msg("once");
  target.Msg("twice is ignored");
  // Only "once" counts: the first `Msg` disables the event.
  EXPECT_EQ(std::count(out.text().begin(), out.text().end(), '\n'), 1);
}

}  // namespace
}  // namespace nv::output
