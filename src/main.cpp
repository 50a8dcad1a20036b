// A thin adapter: the real world in, the exit code out.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_flow.hpp"
#include "sys/terminal.hpp"

int main(int argc, char** argv) {
  nv::sys::ProcessEnvironment env;
  nv::io::FdWriter out(STDOUT_FILENO);
  nv::io::FdWriter err(STDERR_FILENO, 0);
  nv::io::FdReader in(STDIN_FILENO);
  nv::app::World world{.env = &env,
                       .out = &out,
                       .err = &err,
                       .in = &in,
                       .stdout_is_terminal = nv::sys::IsTerminal(STDOUT_FILENO),
                       .stdin_is_terminal = nv::sys::IsTerminal(STDIN_FILENO)};
  nv::app::App app(nv::app::AppSettings{}, world);
  int code = nv::app::Main(app, std::vector<std::string>(argv, argv + argc));
  out.Flush();
  err.Flush();
  // Everything that must reach disk or the caller is written by now; tearing down the
  // command tree and the loaded libraries one object at a time would only delay the exit.
  std::_Exit(code);
}
