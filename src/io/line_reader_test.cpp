// Reading lines: limits, line ends, the end of input, and never waiting for more
// input than the line in hand.
#include "io/line_reader.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

namespace nv::io {
namespace {

// Gives its text in the pieces given, then fails.
class PiecesThenFailure final : public Reader {
 public:
  explicit PiecesThenFailure(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  Result<std::string> ReadAll() override { return Fail("not read whole"); }
  Result<size_t> Read(char* buf, size_t size) override {
    if (next_ == pieces_.size()) return Fail("read /dev/stdin: input/output error");
    size_t n = pieces_[next_].copy(buf, size);
    ++next_;
    return n;
  }
  Result<bool> IsCharDevice() override { return false; }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

// Every line Next gives until the end of input, then "<end>", or "<error: text>".
std::vector<std::string> AllLines(LineReader& lines) {
  std::vector<std::string> seen;
  for (;;) {
    auto line = lines.Next();
    if (!line) {
      seen.push_back("<error: " + line.error().text() + ">");
      // After a failure the reader gives nothing more.
      auto after = lines.Next();
      if (!after || *after) seen.push_back("<more after the error>");
      return seen;
    }
    if (!*line) {
      seen.push_back("<end>");
      return seen;
    }
    seen.emplace_back(**line);
  }
}

TEST(LineReader, LinesLimitsAndTheEndOfInput) {
  constexpr size_t kMax = 8;  // "1234567\n" fits, "12345678\n" does not
  const std::string too_long = "<error: input line too long: a line may hold at most 8 bytes with its line feed>";
  struct Case {
    std::string name, input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {"<end>"}},
      {"lines", "a\nbb\n", {"a", "bb", "<end>"}},
      {"carriage returns before feeds only", "a\r\nb\rc\r\n\r", {"a", "b\rc", "", "<end>"}},
      {"empty lines count", "\n\nx", {"", "", "x", "<end>"}},
      {"longest line", "1234567\n1234567", {"1234567", "1234567", "<end>"}},
      {"one byte too long", "ok\n12345678\nnever\n", {"ok", too_long}},
      {"one byte too long, no feed", "12345678", {too_long}},
      {"carriage return counts toward the limit", "123456\r\n", {"123456", "<end>"}},
      {"carriage return over the limit", "1234567\r\n", {too_long}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringReader in(c.input);
    LineReader lines(in, kMax);
    EXPECT_EQ(AllLines(lines), c.lines);
    EXPECT_EQ(lines.too_long(), c.lines.back() == too_long);
  }
}

TEST(LineReader, LinesSplitAcrossReadsAndAFailedRead) {
  PiecesThenFailure in({"fir", "st\nsec", "ond\r", "\nthi"});
  LineReader lines(in, 64);
  EXPECT_EQ(AllLines(lines),
            (std::vector<std::string>{"first", "second", "<error: read /dev/stdin: input/output error>"}));
  EXPECT_FALSE(lines.too_long());
}

TEST(ReadFirstLine, LineEndsAndLimits) {
  constexpr size_t kMax = 64 * 1024;
  struct Case {
    std::string name, input;
    std::optional<std::string> line;  // nullopt: no line
    std::string error;
  };
  const std::string longest(kMax - 1, 'a');
  const std::vector<Case> cases = {
      {"line feed", "host:5000\nmore\n", "host:5000", ""},
      {"carriage return too", "host\r\n", "host", ""},
      {"last line without a feed", "host\r", "host", ""},
      {"empty line", "\nhost\n", "", ""},
      {"nothing", "", std::nullopt, "EOF"},
      {"longest line", longest + "\n", longest, ""},
      {"longest last line", longest, longest, ""},
      {"one byte too long", longest + "a\n", std::nullopt, "token too long"},
      {"one byte too long, no feed", longest + "a", std::nullopt, "token too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringReader in(c.input);
    auto line = ReadFirstLine(in, kMax);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (c.line) {
      EXPECT_EQ(*line, *c.line);
    } else {
      EXPECT_EQ(line.error().text(), c.error);
    }
  }
  PiecesThenFailure broken({});
  auto failed = ReadFirstLine(broken, kMax);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "read /dev/stdin: input/output error");
}

TEST(ReadFirstLine, StandardInputIsReadOnlyToTheFirstLineFeed) {
  constexpr size_t kMax = 64 * 1024;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "registry.example\nrest", 21), 21);
  // The write end stays open, as with a caller that never closes it: reading to
  // the end of input would wait for ever.
  FdReader in(fds[0]);
  auto pending = std::async(std::launch::async, [&] { return ReadFirstLine(in, kMax); });
  bool done = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ::close(fds[1]);  // lets a stuck read finish either way
  auto line = pending.get();
  ::close(fds[0]);
  EXPECT_TRUE(done) << "waited for the end of input";
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "registry.example");

  // An endless line is refused after the limit, without taking in the rest.
  ASSERT_EQ(::pipe(fds), 0);
  auto writer = std::async(std::launch::async, [&] {
    // SIGPIPE goes to the writing thread: blocked here, the write fails with EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::string chunk(4096, 'x');
    while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
  });
  FdReader endless(fds[0]);
  auto refused = ReadFirstLine(endless, kMax);
  ::close(fds[0]);  // the writer's next write fails and it stops
  writer.get();
  ::close(fds[1]);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "token too long");
}

}  // namespace
}  // namespace nv::io
