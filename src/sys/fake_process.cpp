/*
 * Stands in for real processes: each call is recorded, then answered with the next scripted result
 * in order. Nothing is started.
 */
#include "sys/process.hpp"

namespace nv::sys {
namespace {

// Passes on lines without their newline, then empties `text`: "a\nb" gives "a" and "b", and a
// final newline adds no empty line.
void EmitLines(const std::function<void(OutputStream, std::string_view)>& on_line, OutputStream stream,
               std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    on_line(stream, rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  text.clear();
}

}  // namespace

Result<ProcessResult> FakeProcessRunner::Run(const Command& cmd) {
  // Recorded before the script is consulted, so a call that finds no result still shows up.
  commands.push_back(cmd.argv);
  runs.push_back(cmd);
  if (results.empty()) {
    return Fail("fake process runner: no result scripted for " + (cmd.argv.empty() ? "" : cmd.argv[0]));
  }
  Result<ProcessResult> answer = std::move(results.front());
  results.pop_front();
  if (answer && cmd.on_line) {
    EmitLines(cmd.on_line, OutputStream::Stdout, answer->out);
    EmitLines(cmd.on_line, OutputStream::Stderr, answer->err);
  }
  return answer;
}

Status FakeProcessRunner::StartDetached(const std::vector<std::string>& argv, const DetachedOptions&) {
  commands.push_back(argv);
  if (detached_results.empty()) return {};
  // The error is copied out because pop_front destroys the entry holding it.
  std::optional<Error> failure;
  if (!detached_results.front()) failure = detached_results.front().error();
  detached_results.pop_front();
  if (failure) return Fail(*failure);
  return {};
}

}  // namespace nv::sys
