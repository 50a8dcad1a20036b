/*
 * Sends one line at each of five levels through both loggers and compares what their separate
 * recorders received.
 */
#include "provision/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provision/fake_host_test_support.hpp"

namespace nv::provision {
namespace {

using remote::LogLevel;

TEST(Loggers, QuietPassesOnlyWarningsAndErrors) {
  testing::LogRecorder verbose_lines, quiet_lines;
  remote::LogFunc verbose = VerboseLogger(verbose_lines.Func());
  remote::LogFunc quiet = QuietLogger(quiet_lines.Func());
  for (LogLevel level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
    verbose(level, "line");
    quiet(level, "line");
  }
  // The recorder puts the level name before the text, so these lists check which levels got
  // through and in what order.
  EXPECT_EQ(verbose_lines.lines,
            (std::vector<std::string>{"trace line", "debug line", "info line", "warn line", "error line"}));
  EXPECT_EQ(quiet_lines.lines, (std::vector<std::string>{"warn line", "error line"}));
}

}  // namespace
}  // namespace nv::provision
