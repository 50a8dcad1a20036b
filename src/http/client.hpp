// The HTTP client every API call goes through: one exchange at a time on a
// reused connection, with a middleware chain in three phases (request,
// before-send, response) and a small per-exchange context that middleware use
// to hand each other values (the request's logger, its start time).
//
// No retries and no overall time limit of its own (a request may carry one when
// its caller needs it), so long transfers run to their end; but a connection
// that is not made within the connect time-out, or a server that sends nothing
// for the stall limit, ends the exchange. Transport failures come back as errors
// the classifier understands: the inner error is tagged Network, Timeout or
// Protocol (the server answered, but not with a whole HTTP response), and it is
// wrapped as the request error `Get "https://...": <inner>`.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result/error.hpp"
#include "http/headers.hpp"
#include "io/writer.hpp"

namespace nv::http {

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  /// Sends `body` (possibly empty). POST, PUT and PATCH always send a body, empty when unset.
  bool has_body = false;
  /// When set and the answer's status is below 400, the response body is written here
  /// as it arrives instead of being collected; error answers are still collected.
  io::Writer* body_sink = nullptr;
  /// Limit for the whole exchange; zero means none.
  std::chrono::milliseconds timeout{0};
  /// Largest body (as decoded) an answer below 400 may have for this request,
  /// when lower than the client's max_body; zero means the client's. Applied
  /// as the body arrives: the transfer stops there, after handing body_sink
  /// the bytes up to the limit.
  uint64_t max_body = 0;
};

struct Response {
  int status = 0;
  /// From the status line when it has one, else the standard text of the code.
  std::string reason;
  /// "HTTP/1.1", "HTTP/2.0" (as Go names them).
  std::string protocol;
  Headers headers;
  /// Empty when the body went to the request's body_sink.
  std::string body;
  /// Why `body` is not the whole body of an error answer (it broke off, or was
  /// longer than an error message can use); empty when it is whole. An answer
  /// below 400 that cannot be read whole is an error, never a response.
  std::string incomplete;
};

/// Values one exchange's middleware hand each other.
class Context {
 public:
  void Set(std::string key, std::any value);
  /// The value under `key` when it holds a T, else nullptr.
  template <class T>
  const T* Get(std::string_view key) const {
    const std::any* v = Find(key);
    return v == nullptr ? nullptr : std::any_cast<T>(v);
  }
  bool Has(std::string_view key) const { return Find(key) != nullptr; }

 private:
  const std::any* Find(std::string_view key) const;
  std::vector<std::pair<std::string, std::any>> values_;  // a handful of keys
};

/// Request phase and before-send phase; an error ends the exchange with that error.
using RequestMiddleware = std::function<Status(Request&, Context&)>;
/// Response phase; may change the response the caller sees, or fail the exchange.
using ResponseMiddleware = std::function<Status(const Request&, Response&, Context&)>;

struct ClientOptions {
  /// PEM file of certificate authorities to trust instead of the system's (and
  /// instead of SSL_CERT_FILE and SSL_CERT_DIR).
  std::string ca_file;
  /// The far end as failures name it: "API server", "auth server".
  std::string server = "API server";
  /// Limit for making the connection (TLS handshake included); zero means none.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  /// Limit for a time in which no byte arrives (or leaves, while a request body
  /// is sent), the header block included; zero means none.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(120)};
  /// Largest body (as decoded) an answer below 400 may have; zero means none.
  uint64_t max_body = uint64_t{512} << 20;
};

/// How much of an error answer's body is read: more than any message takes.
inline constexpr uint64_t kMaxErrorBody = uint64_t{64} << 10;

/// Sizes as the limits are written in messages and settings: "512 MiB", "64 KiB", "100 B".
std::string FormatSize(uint64_t bytes);
/// Durations the same way: "30s", "2m0s", "1.5s", "250ms" (as Go prints them).
std::string FormatDuration(std::chrono::milliseconds d);

class Client {
 public:
  explicit Client(ClientOptions options = {});
  /// Options read on the first exchange, not before: settings a command never
  /// needs (it talks no HTTP) cost nothing and fail nothing. A failure to read
  /// them is the exchange's error.
  explicit Client(std::function<Result<ClientOptions>()> load);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void UseRequest(RequestMiddleware m);
  void UseBeforeSend(RequestMiddleware m);
  void UseResponse(ResponseMiddleware m);

  /// Runs the request middleware, the before-send middleware, the exchange and the
  /// response middleware, each in the order installed. A status of 400 or more is a
  /// response, not an error. Exchanges on one client run one at a time.
  Result<Response> Do(Request& req);

 private:
  ClientOptions options_;
  std::function<Result<ClientOptions>()> load_;
  std::vector<RequestMiddleware> request_;
  std::vector<RequestMiddleware> before_send_;
  std::vector<ResponseMiddleware> response_;
  std::mutex mu_;
  void* easy_ = nullptr;  // the CURL handle, kept for connection reuse; made on first use
};

}  // namespace nv::http
