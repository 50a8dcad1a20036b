// The one classified error record that ends a command, its kinds and exit
// codes, and the classification of HTTP and transport failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv {

enum class ErrKind : int {
  Internal = 0,
  Usage = 1,
  Network = 2,
  Auth = 3,
  Forbidden = 4,
  NotFound = 5,
  Conflict = 6,
  Validation = 7,
  Server = 8,
  Protocol = 9,
};

/// "internal", "usage", ...; values outside the enumeration read "internal".
std::string_view KindName(ErrKind kind);
/// 64 usage, 75 network/server, 77 auth/forbidden, 66 not_found, 76 protocol, else 1.
int KindExitCode(ErrKind kind);

struct CLIError final : ErrorRecord {
  ErrKind Kind = ErrKind::Internal;
  std::string Op;
  int Status = 0;
  std::string RequestID;
  std::string Message;
  std::string Body;
  std::string Hint;
  std::optional<nv::Error> Cause;

  /// "Op: headline", or the headline alone when Op is empty.
  std::string Error() const;
  std::string headline() const;
  int ExitCode() const { return KindExitCode(Kind); }
};

/// An error that is `record`; its text is the record's Error() form.
Error FromRecord(CLIError record);

/// `text` cut to 300 bytes and "…" when longer, never inside a UTF-8 character.
std::string shortenText(std::string text);

/// The body's words on one line, cut to 300 bytes, behind the HTTP status when non-zero.
std::string summarizeBody(std::string_view body, int status);

}  // namespace nv
