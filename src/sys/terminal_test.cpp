/*
 * Tests the terminal queries on a pseudo-terminal whose size the test sets itself, then on a pipe
 * and an invalid descriptor, so the result does not depend on where the tests run.
 */
#include "sys/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nv::sys {
namespace {

// A pseudo-terminal pair, closed when done.
struct Pty {
  int master = -1, tty = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // On failure tty stays -1, which the test asserts on; the destructor still closes a master
    // that was opened.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (tty >= 0) ::close(tty);
    if (master >= 0) ::close(master);
  }
};

TEST(Terminal, IsTerminalAndWidthOnlyForTerminals) {
  Pty pty;
  ASSERT_GE(pty.tty, 0) << "no pseudo-terminal on this machine";
  winsize size{};
  size.ws_col = 132;
  size.ws_row = 40;
  ASSERT_EQ(::ioctl(pty.tty, TIOCSWINSZ, &size), 0);
  EXPECT_TRUE(IsTerminal(pty.tty));
  EXPECT_EQ(TerminalWidth(pty.tty), 132);

  size.ws_col = 0;  // a terminal that does not know its width
  ASSERT_EQ(::ioctl(pty.tty, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(TerminalWidth(pty.tty), std::nullopt);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(IsTerminal(fds[0]));
  EXPECT_EQ(TerminalWidth(fds[0]), std::nullopt);
  // tcgetattr fails on a pipe, so the call returns before reading. A read here would block, since
  // the write end is still open.
  EXPECT_FALSE(ReadLineNoEcho(fds[0]).has_value());
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(IsTerminal(-1));
}

}  // namespace
}  // namespace nv::sys
