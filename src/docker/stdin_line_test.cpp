// Reading Docker's one line: limits, line ends, and not waiting for the end of input.
#include "docker/stdin_line.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace nv::docker {
namespace {

TEST(ReadFirstLine, LineEndsAndLimits) {
  struct Case {
    std::string name, input;
    std::optional<std::string> line;  // nullopt: no line
  };
  const std::string longest(kMaxLineBytes - 1, 'a');
  const std::vector<Case> cases = {
      {"line feed", "host:5000\nmore\n", "host:5000"},
      {"carriage return too", "host\r\n", "host"},
      {"last line without a feed", "host\r", "host"},
      {"empty line", "\nhost\n", ""},
      {"nothing", "", std::nullopt},
      {"longest line", longest + "\n", longest},
      {"longest last line", longest, longest},
      {"one byte too long", longest + "a\n", std::nullopt},
      {"one byte too long, no feed", longest + "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringReader in(c.input);
    auto line = ReadFirstLine(in);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (c.line) {
      EXPECT_EQ(*line, *c.line);
    }
  }
}

TEST(ReadFirstLine, StandardInputIsReadOnlyToTheFirstLineFeed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "registry.example\nrest", 21), 21);
  // The write end stays open, as with a caller that never closes it: reading to
  // the end of input would wait for ever.
  io::FdReader in(fds[0]);
  auto pending = std::async(std::launch::async, [&] { return ReadFirstLine(in); });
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
  io::FdReader endless(fds[0]);
  auto refused = ReadFirstLine(endless);
  ::close(fds[0]);  // the writer's next write fails and it stops
  writer.get();
  ::close(fds[1]);
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace nv::docker
