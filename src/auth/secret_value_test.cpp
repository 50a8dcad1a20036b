#include "auth/secret_value.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace nv::auth {
namespace {

bool EchoOn(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Everything the terminal shows up to the marker the program writes itself.
std::string ShownUntil(int master, std::string_view marker) {
  std::string shown;
  while (shown.find(marker) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  return shown;
}

TEST(SecretValue, PasswordIsReadFromATerminalWithoutEcho) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << "no pseudo-terminal on this machine";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  ASSERT_TRUE(EchoOn(tty));

  // Types only once echo is off, as a person would after the prompt.
  std::thread typist([&] {
    for (int i = 0; i < 3000 && EchoOn(tty); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)::write(master, "pass word\r", 10);
  });
  auto line = ReadPasswordNoEcho(tty);
  typist.join();
  ASSERT_TRUE(line.has_value()) << line.error().text();
  EXPECT_EQ(*line, "pass word");
  EXPECT_TRUE(EchoOn(tty));  // the terminal is given back as it was

  (void)::write(tty, "END\n", 4);
  EXPECT_EQ(ShownUntil(master, "END").find("pass"), std::string::npos);
  ::close(tty);
  ::close(master);
}

TEST(SecretValue, NotATerminalIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(ReadPasswordNoEcho(fds[0]).has_value());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace nv::auth
