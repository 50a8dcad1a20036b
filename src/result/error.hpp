// Errors travel up as values: every fallible function returns Result<T>
// (std::expected<T, Error>). An Error is a cheap, immutable chain of nodes:
// a message, an optional cause, and optionally a record that a higher layer
// attached (the classified error the frame reports). This is the ground floor:
// it knows nothing of those records beyond their being there.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

/// Something a higher layer hangs on a node and finds again by its type.
struct ErrorRecord {
  virtual ~ErrorRecord() = default;
};

/// Marks that classification looks for anywhere down a chain.
enum class ErrTag : uint8_t {
  None,
  Network,       // a failed network operation (connect, read, write, resolve, TLS)
  Timeout,       // a network operation that ran out of time
  Protocol,      // the server answered, but not with a whole, valid HTTP response
  TokenRefused,  // the token endpoint answered with a status outside 2xx
  RequestError,  // the HTTP client's wrapper: method, URL and the inner error as cause
  Reported,      // the command printed its own messages; status() is the exit code to end with
  Interrupted,   // Ctrl-C or SIGTERM stopped the work; status() is the signal
};

class Error {
 public:
  /// A plain error with a message.
  static Error New(std::string message);
  /// A plain error carrying a classification mark; `status` is an HTTP status where known.
  static Error Tagged(ErrTag tag, std::string message, int status = 0);
  /// "context: cause text", with this error reachable as the cause.
  Error Wrap(std::string context) const;
  /// Like Wrap, with the wrapper itself carrying `tag` (the HTTP client's request error
  /// marks its "Method \"url\"" wrapper so classification can look at the inner error).
  Error WrapTagged(ErrTag tag, std::string context) const;
  /// An error that is `record`: `message` is its text, and `cause` the next node down.
  static Error WithRecord(std::string message, std::shared_ptr<const ErrorRecord> record,
                          std::optional<Error> cause);

  /// Full text: the message, then ": " and the cause's text for wrappers.
  std::string text() const;
  /// This node's own message (for a record, its Error() form).
  const std::string& message() const;
  ErrTag tag() const;
  int status() const;
  /// Next error down the chain, or nullptr.
  const Error* cause() const;
  /// This node's record, or nullptr.
  const ErrorRecord* record() const;
  /// The first record of type R down the chain (this node included), or nullptr.
  template <class R>
  const R* Find() const {
    for (const Error* e = this; e != nullptr; e = e->cause())
      if (const auto* r = dynamic_cast<const R*>(e->record())) return r;
    return nullptr;
  }
  /// The first node down the chain (this node included) carrying `tag`, or nullptr.
  const Error* FindTag(ErrTag tag) const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
/// Result of an operation that produces nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error::New(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

/// Quotes like Go's %q: double quotes, backslash escapes for quotes,
/// backslashes and control characters; printable UTF-8 kept as is.
std::string Quote(std::string_view s);

}  // namespace nv
