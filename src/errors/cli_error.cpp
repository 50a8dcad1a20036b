#include "errors/cli_error.hpp"

#include <array>

#include "errors/classify.hpp"

namespace nv {

namespace {
struct KindInfo {
  std::string_view name;
  int exit_code;
};
// Indexed by ErrKind: the one table of names and exit codes.
constexpr std::array<KindInfo, 10> kKinds{{
    {"internal", 1},
    {"usage", 64},
    {"network", 75},
    {"auth", 77},
    {"forbidden", 77},
    {"not_found", 66},
    {"conflict", 1},
    {"validation", 1},
    {"server", 75},
    {"protocol", 76},
}};

const KindInfo& Info(ErrKind kind) {
  auto i = static_cast<int>(kind);
  return (i >= 0 && i < static_cast<int>(kKinds.size())) ? kKinds[i] : kKinds[0];
}
}  // namespace

std::string_view KindName(ErrKind kind) { return Info(kind).name; }
int KindExitCode(ErrKind kind) { return Info(kind).exit_code; }

std::string CLIError::headline() const {
  if (!Message.empty()) return Message;
  if (!Body.empty()) return summarizeBody(Body, Status);
  if (Status != 0) return "the server responded with HTTP " + std::to_string(Status);
  if (Cause) return Cause->text();
  return "an unknown error occurred";
}

std::string CLIError::Error() const {
  if (Op.empty()) return headline();
  return Op + ": " + headline();
}

}  // namespace nv
