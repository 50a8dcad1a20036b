#include "agents/run_command.hpp"

#include <signal.h>
#include <string.h>

#include <cctype>

#include "agents/unicode_letters.hpp"
#include "doc/utf8.hpp"

namespace nv::agents {
namespace {

// How long the output of a command that has exited is still read: a process it
// left in the background may hold the pipes open for as long as it likes, and
// the command's own last words are in the pipe by the time it has exited.
constexpr std::chrono::milliseconds kExitGrace{300};

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

std::string ExitText(const sys::ProcessResult& r) {
  if (r.term_signal != 0) return std::string("signal: ") + strsignal(r.term_signal);
  return "exit status " + std::to_string(r.exit_code);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whole-word, any-case "error" or "failed".
bool HasTellingWord(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word : {std::string_view("error"), std::string_view("failed")}) {
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      bool start = at == 0 || !IsWordChar(lower[at - 1]);
      size_t end = at + word.size();
      bool stop = end == lower.size() || !IsWordChar(lower[end]);
      if (start && stop) return true;
    }
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string errorLine(std::string_view output) {
  std::string_view chosen;
  for (std::string_view rest = output; !rest.empty();) {
    size_t cut = rest.find_first_of("\r\n");
    std::string_view line = Trim(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (line.empty()) continue;
    chosen = line;
    if (HasTellingWord(line)) break;
  }
  // A cross mark or bullet before the first word says nothing the words don't;
  // the first word may be in any script ("Échec", "Ошибка").
  while (!chosen.empty()) {
    const auto* p = reinterpret_cast<const unsigned char*>(chosen.data());
    doc::utf8::Rune r = doc::utf8::Decode(p, p + chosen.size());
    if (IsLetterOrDigit(r.value)) break;
    chosen.remove_prefix(r.size);
  }
  return std::string(chosen);
}

Result<std::string> RunCommand(const Context& ctx, const std::string& name, const std::vector<std::string>& args,
                               sys::ProcessRunner& runner) {
  return RunProgram(ctx, name, name, args, runner);
}

Result<std::string> RunProgram(const Context& ctx, const std::string& name, const std::string& program,
                               const std::vector<std::string>& args, sys::ProcessRunner& runner) {
  sys::Command cmd;
  cmd.argv.push_back(program);
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.stop = ctx.stop;
  // An agent's command is often a launcher of other programs (npm's shim starts
  // the native agent, which starts git): ending it must end all of them.
  cmd.own_group = true;
  cmd.exit_grace = kExitGrace;
  if (auto left = ctx.Remaining()) cmd.timeout = *left;
  const std::string described = name + " " + Joined(args);
  if (ctx.Done()) return Fail(described + ": " + ctx.ErrText());
  auto ran = runner.Run(cmd);
  if (!ran) return Fail(described + ": " + ran.error().text());
  if (ran->Succeeded()) return std::move(ran->out);
  if (ran->timed_out || ran->stopped) return Fail(described + ": " + ctx.ErrText());
  std::string line = errorLine(ran->err);
  if (line.empty()) line = errorLine(ran->out);
  if (line.empty()) line = described + ": " + ExitText(*ran);
  return Fail(line);
}

Result<std::string> run(const Context& ctx, const Env& env, std::chrono::milliseconds timeout, const std::string& name,
                        const std::vector<std::string>& args) {
  return env.Run(ctx.WithTimeout(timeout), name, args);
}

}  // namespace nv::agents
