/*
 * Gives each error kind its name and exit code, and builds the text an error shows. The headline
 * comes from the best field the record has filled, and FromRecord fixes the text when it turns a
 * record into an Error, so fields must be set before that call.
 */
#include "errors/cli_error.hpp"

#include <array>
#include <cctype>
#include <memory>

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

// The enumerator's number is the index, so a new kind needs its row at the same position and a
// larger array. Without one it would read as "internal" with exit code 1.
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

Error FromRecord(CLIError record) {
  std::string text = record.Error();
  // Text and cause are copied out first, because the record itself is moved from in the next
  // statement.
  std::optional<nv::Error> cause = record.Cause;
  return Error::WithRecord(std::move(text), std::make_shared<const CLIError>(std::move(record)), std::move(cause));
}

std::string shortenText(std::string text) {
  constexpr size_t kMax = 300;
  if (text.size() <= kMax) return text;
  // The first byte to drop. Reading it is within bounds, since the text is longer than kMax here.
  size_t cut = kMax;
  // Back over continuation bytes (10xxxxxx) to the start of the character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "…";
  return text;
}

std::string summarizeBody(std::string_view body, int status) {
  std::string text;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    size_t start = i;
    while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    // Blanks at the end of the body leave an empty word, which must not add a space.
    if (i > start) {
      if (!text.empty()) text.push_back(' ');
      text.append(body.substr(start, i - start));
    }
  }
  // Cut before the status sentence is put in front, so that sentence does not use up the 300
  // bytes.
  text = shortenText(std::move(text));
  if (status == 0) return text;
  std::string head = "the server responded with HTTP " + std::to_string(status);
  return text.empty() ? head : head + ": " + text;
}

}  // namespace nv
