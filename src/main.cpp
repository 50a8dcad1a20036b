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
  const bool stdin_terminal = nv::sys::IsTerminal(STDIN_FILENO);
  const bool stdout_terminal = nv::sys::IsTerminal(STDOUT_FILENO);
  const bool stderr_terminal = nv::sys::IsTerminal(STDERR_FILENO);
  // Asked of the terminal only where there is one: pipes have no width.
  int width = 0;
  if (stdout_terminal || stderr_terminal)
    width = nv::sys::TerminalWidth(stdout_terminal ? STDOUT_FILENO : STDERR_FILENO).value_or(0);
  nv::app::World world{.env = &env,
                       .streams = {.in = &in,
                                   .out = &out,
                                   .err = &err,
                                   .err_fd = STDERR_FILENO,
                                   .in_terminal = stdin_terminal,
                                   .out_terminal = stdout_terminal,
                                   .err_terminal = stderr_terminal,
                                   .width = width,
                                   .may_prompt = stdin_terminal}};
  nv::app::App app(nv::app::AppSettings{}, world);
  int code = nv::app::Main(app, std::vector<std::string>(argv, argv + argc));
  out.Flush();
  err.Flush();
  // Everything that must reach disk or the caller is written by now; tearing down the
  // command tree and the loaded libraries one object at a time would only delay the exit.
  std::_Exit(code);
}
