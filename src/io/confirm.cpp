#include "io/confirm.hpp"

#include <string>

#include "io/ascii.hpp"

namespace nv::io {

namespace {

std::string_view Trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool Confirm(Reader& in, Writer& err, std::string_view question, bool default_yes) {
  err.Write(std::string(question) + (default_yes ? " [Y/n] " : " [y/N] "));
  err.Flush();
  // One byte at a time: what follows the answer's line (a secret, say) stays unread for its reader.
  std::string line;
  bool got_any = false;
  for (;;) {
    char c = 0;
    auto n = in.Read(&c, 1);
    if (!n || *n == 0) break;
    got_any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!got_any) {
    err.Write("\n");
    err.Flush();
    return false;
  }
  std::string answer = AsciiLower(Trimmed(line));
  if (answer.empty()) return default_yes;
  return answer == "y" || answer == "yes";
}

}  // namespace nv::io
