// A stand-in for the service's HTTP servers on 127.0.0.1: scripted answers by
// method and path, every request recorded, and a loud 599 for anything not
// scripted, so a test that sends an unexpected request fails visibly. Runs in
// a background thread of the test (or of norvane-standin, started by hand);
// optionally speaks HTTPS with a certificate authority made at start.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result/error.hpp"

namespace nv::standin {

/// One part of a multipart/form-data request, in the order sent.
struct FormPart {
  std::string name, filename, content_type, content;
};

struct Recorded {
  std::string method;
  std::string path;   // as sent, percent escapes kept
  std::string query;  // the raw query string, without "?"
  std::string body;   // empty for multipart forms: see parts
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::vector<FormPart> parts;
  int remote_port = 0;  // the client's port: equal on two requests means one reused connection
  /// The first value of a header (any case), or "".
  std::string header(std::string_view name) const;
};

struct Answer {
  int status = 200;
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using Handler = std::function<Answer(const Recorded&)>;

struct ServerOptions {
  int port = 0;  // 0: any free port
  bool tls = false;
  /// Called after each answer (for a log line); runs on the server's threads.
  std::function<void(const Recorded&, int status)> log;
  /// Every answer is held this long after the request is recorded: a slow service.
  std::chrono::milliseconds delay{0};
};

class Server {
 public:
  /// Plain HTTP on a free port. These constructors throw std::runtime_error when the
  /// server cannot start: in a test that is a broken machine, not a case to handle.
  Server();
  explicit Server(int port);
  explicit Server(ServerOptions options);
  /// The same, with the failure as a value (for the stand-alone program).
  static Result<std::unique_ptr<Server>> Start(ServerOptions options);
  ~Server();  // stops and joins
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// "http://127.0.0.1:PORT" (https with tls).
  std::string base_url() const;
  int port() const;
  /// Changes ServerOptions::delay for the requests that arrive from now on.
  void SetDelay(std::chrono::milliseconds delay);
  /// The PEM certificate of the authority that signed the HTTPS certificate ("" without tls).
  const std::string& ca_pem() const;

  /// Answers `method` on exactly `path`: the raw path as sent, or else its decoded form.
  /// A later call for the same method and path replaces the route.
  void On(std::string method, std::string path, Answer a);
  void On(std::string method, std::string path, Handler handler);
  /// Answers `method` on any raw path starting with `prefix`, when no exact route matches;
  /// the first registered prefix that matches wins.
  void OnPrefix(std::string method, std::string prefix, Handler handler);

  /// Every request received, in order of arrival.
  std::vector<Recorded> requests() const;
  /// Exact routes never requested, as "METHOD PATH", for tests that check every script ran.
  std::vector<std::string> unused_routes() const;

 private:
  struct Impl;
  static Result<std::unique_ptr<Impl>> Launch(ServerOptions options);
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace nv::standin
