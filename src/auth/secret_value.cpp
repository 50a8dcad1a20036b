/*
 * Takes a secret from the first source that applies and does not fall back to another when reading
 * it fails. The caller has to pass the same SecretSources for every secret of a run, since its
 * stdin_used mark is what refuses a second read of a drained stream.
 */
#include "auth/secret_value.hpp"

#include "errors/classify.hpp"
#include "sys/terminal.hpp"

namespace nv::auth {

namespace {

constexpr std::string_view kOp = "add-profile";

Error UsageError(std::string message, std::string hint = {}) {
  CLIError err;
  err.Kind = ErrKind::Usage;
  err.Op = std::string(kOp);
  err.Message = std::move(message);
  err.Hint = std::move(hint);
  return FromRecord(std::move(err));
}

Error InternalError(const Error& cause) { return Wrap(kOp, ErrKind::Internal, cause); }

// Returns a view into s, so the caller must copy it before s goes away; blank input gives an empty
// view.
std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

Result<std::string> ReadPasswordNoEcho(int fd) { return sys::ReadLineNoEcho(fd); }

Result<std::string> resolveSecretValue(SecretSources& src, std::string_view key, std::string_view flag_name,
                                       bool flag_set, const cli::Args& args, size_t index) {
  if (flag_set) {
    if (src.stdin_used) return Fail(UsageError("only one secret can be read from standard input"));
    // Marked before reading, so a failed read uses up standard input too.
    src.stdin_used = true;
    auto text = src.in->ReadAll();
    if (!text) return Fail(InternalError(text.error()));
    // Only trailing line ends are dropped: " key \r\n" becomes " key ". Empty input gives an empty
    // secret, not an error.
    std::string value = std::move(*text);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  if (index < args.size()) {
    src.err->Write("WARNING: passing " + std::string(key) +
                   " as a command-line argument is insecure; it can appear in `ps` output and shell history. "
                   "Use --" + std::string(flag_name) + " instead.\n");
    return args[index];
  }
  if (src.stdin_is_terminal && src.read_password) {
    src.err->Write("Enter " + std::string(key) + ": ");
    src.err->Flush();
    auto line = src.read_password();
    // The typed Enter is not echoed, so the line is ended here, before any error is returned.
    src.err->Write("\n");
    src.err->Flush();
    if (!line) return Fail(InternalError(line.error()));
    return std::string(TrimSpace(*line));
  }
  std::string flag(flag_name);
  return Fail(UsageError(std::string(key) + " is required",
                         "Provide it with --" + flag + " (e.g. `printf %s \"$SECRET\" | … --" + flag +
                             "`), from an interactive terminal, or as a positional argument."));
}

}  // namespace nv::auth
