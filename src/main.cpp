// A thin adapter: the real world in, the exit code out.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_flow.hpp"

int main(int argc, char** argv) {
  nv::config::ProcessEnvironment env;
  nv::io::FdWriter out(STDOUT_FILENO);
  nv::io::FdWriter err(STDERR_FILENO, 0);
  nv::io::FdReader in(STDIN_FILENO);
  const bool stdin_terminal = isatty(STDIN_FILENO) == 1;
  nv::app::World world{.env = &env,
                       .streams = {.in = &in,
                                   .out = &out,
                                   .err = &err,
                                   .in_terminal = stdin_terminal,
                                   .out_terminal = isatty(STDOUT_FILENO) == 1,
                                   .err_terminal = isatty(STDERR_FILENO) == 1,
                                   .may_prompt = stdin_terminal}};
  nv::app::App app(nv::app::AppSettings{}, world);
  int code = nv::app::Main(app, std::vector<std::string>(argv, argv + argc));
  out.Flush();
  err.Flush();
  // Everything that must reach disk or the caller is written by now; tearing down the
  // command tree and the loaded libraries one object at a time would only delay the exit.
  std::_Exit(code);
}
