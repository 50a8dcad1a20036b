#include "auth/silent_refresh.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "errors/classify.hpp"
#include "output/logger.hpp"

namespace nv::auth {

namespace {

// File descriptor 1 on the null device for the lifetime of the object, so that
// nothing printed while a token is obtained (a browser notice, a library's
// chatter) reaches a caller that parses our standard output.
class StdoutSilenced {
 public:
  explicit StdoutSilenced(io::Writer& out) : out_(out) {
    Flush();  // what was printed before belongs on the real standard output
    null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_fd_ = ::dup(STDOUT_FILENO);
    // Without the null device the refresh still runs, only unsilenced.
    active_ = null_fd_ >= 0 && saved_fd_ >= 0 && ::dup2(null_fd_, STDOUT_FILENO) >= 0;
  }
  ~StdoutSilenced() {
    Flush();  // what was printed during the refresh goes to the null device
    if (active_) ::dup2(saved_fd_, STDOUT_FILENO);
    if (saved_fd_ >= 0) ::close(saved_fd_);
    if (null_fd_ >= 0) ::close(null_fd_);
  }
  StdoutSilenced(const StdoutSilenced&) = delete;
  StdoutSilenced& operator=(const StdoutSilenced&) = delete;

 private:
  void Flush() {
    out_.Flush();
    std::fflush(stdout);
  }
  io::Writer& out_;
  int null_fd_ = -1;
  int saved_fd_ = -1;
  bool active_ = false;
};

}  // namespace

const output::Logger& RefreshLogger(const AuthWorld& world) {
  static const output::Logger discard(nullptr);
  return world.logger != nullptr ? *world.logger : discard;
}

Status RefreshWithStdoutSilenced(AuthHandler& handler, const AuthWorld& world) {
  Result<Token> token;
  {
    // Only standard output is silenced: warnings (and debug lines, when asked
    // for) still reach standard error, where the caller does not parse them.
    StdoutSilenced quiet(*world.streams->out);
    token = handler.RefreshToken(RefreshLogger(world));
  }
  if (!token) return Fail(classifyTransport("auth get-token", token.error(), world.config->GetString("app-name")));
  return {};
}

}  // namespace nv::auth
