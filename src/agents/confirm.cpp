#include "agents/confirm.hpp"

#include "agents/text.hpp"

namespace nv::agents {

bool confirm(io::Reader& in, io::Writer& err, const std::string& question) {
  err.Write(question + " [Y/n] ");
  err.Flush();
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
  std::string answer = Lower(TrimSpace(line));
  return answer.empty() || answer == "y" || answer == "yes";
}

}  // namespace nv::agents
