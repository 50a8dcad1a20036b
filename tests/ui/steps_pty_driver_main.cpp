// Test helper for src/ui/steps_pty_test.cpp, never installed: runs a scripted
// sequence of steps through ui::NewReporter over the real standard error, as a
// command would, so the test can watch it on a real (pseudo-)terminal.
//
//   steps_pty_driver steps   three steps (one fails) and one too long for the
//                            terminal, then "result" on standard output
//   steps_pty_driver hang    one step that runs until a signal ends the program
//   steps_pty_driver warn    a step during which two warnings are printed, one
//                            wider than the terminal, then "result"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "io/writer.hpp"
#include "sys/clock.hpp"
#include "sys/environment.hpp"
#include "sys/terminal.hpp"
#include "ui/reporter.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::string_view scenario = argc > 1 ? argv[1] : "";
  nv::sys::ProcessEnvironment env;
  nv::io::FdWriter err(STDERR_FILENO, 0);
  const bool terminal = nv::sys::IsTerminal(STDERR_FILENO);
  nv::io::Streams streams{.err = &err,
                          .err_fd = STDERR_FILENO,
                          .err_terminal = terminal,
                          .width = terminal ? nv::sys::TerminalWidth(STDERR_FILENO).value_or(0) : 0,
                          .color = terminal && env.Get("NO_COLOR").value_or("").empty()};
  auto reporter = nv::ui::NewReporter(streams, env, false, nv::sys::SystemClock());
  if (scenario == "steps") {
    reporter->Begin("Connecting to host");
    std::this_thread::sleep_for(300ms);
    reporter->Detail("ssh 10.0.0.5");
    std::this_thread::sleep_for(300ms);
    reporter->End(std::nullopt);
    reporter->Begin("Installing packages");
    reporter->Detail("apt-get install");
    std::this_thread::sleep_for(1200ms);
    reporter->End(std::nullopt);
    reporter->Begin("Joining cluster");
    reporter->Detail("kubeadm join");
    std::this_thread::sleep_for(200ms);
    reporter->End(nv::Error::New("the API server refused the node"));
    reporter->Begin("Pulling image " + std::string(140, 'a'));
    std::this_thread::sleep_for(300ms);
    reporter->End(std::nullopt);
    reporter->Finish();
    std::fputs("result\n", stdout);
    return 0;
  }
  if (scenario == "warn") {
    reporter->Begin("Configuring the node");
    reporter->Detail("apt-get install");
    std::this_thread::sleep_for(300ms);
    {
      // As the diagnostic log writes: one event per write, then a flush.
      nv::ui::TextAbove log(*reporter);
      log.Write("WARN " + std::string(150, 'w') + " end\n");
      log.Flush();
      std::this_thread::sleep_for(400ms);
      log.Write("WARN second");
    }
    std::this_thread::sleep_for(400ms);
    reporter->End(std::nullopt);
    reporter->Begin("Waiting for the node");
    std::this_thread::sleep_for(300ms);
    reporter->End(std::nullopt);
    reporter->Finish();
    std::fputs("result\n", stdout);
    return 0;
  }
  if (scenario == "hang") {
    reporter->Begin("Waiting for the node");
    reporter->Detail("kubelet starting");
    std::this_thread::sleep_for(60s);
    reporter->Finish();
    return 3;
  }
  std::fputs("usage: steps_pty_driver steps|hang|warn\n", stderr);
  return 2;
}
