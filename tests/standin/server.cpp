#include "standin/server.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "standin/httplib_config.hpp"
#include "standin/test_ca.hpp"

namespace nv::standin {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Recorded Record(const httplib::Request& req) {
  Recorded rec;
  rec.method = req.method;
  std::string_view target = req.target;
  size_t q = target.find('?');
  rec.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) rec.query = std::string(target.substr(q + 1));
  for (const auto& [name, value] : req.headers) {
    // httplib files the peer's addresses among the headers; they were never sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    rec.headers.emplace(Lower(name), value);
  }
  rec.body = req.body;
  rec.remote_port = req.remote_port;
  return rec;
}

// Reads the body through httplib's reader: multipart forms come only as parsed parts.
void ReadBody(const httplib::Request& req, const httplib::ContentReader& reader, Recorded& rec) {
  if (req.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& part) {
          rec.parts.push_back(FormPart{part.name, part.filename, part.content_type, ""});
          return true;
        },
        [&](const char* data, size_t n) {
          if (!rec.parts.empty()) rec.parts.back().content.append(data, n);
          return true;
        });
    return;
  }
  // Without a length or chunked coding there is no body, and asking for one would
  // wait for the client to close the connection.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return;
  reader([&](const char* data, size_t n) {
    rec.body.append(data, n);
    return true;
  });
}

void Write(const Answer& a, httplib::Response& res) {
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name, value);
  if (!a.content_type.empty()) {
    res.set_content(a.body, a.content_type);
  } else {
    res.body = a.body;
  }
}

}  // namespace

std::string Recorded::header(std::string_view name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? "" : it->second;
}

struct Route {
  Handler handler;
  bool hit = false;
};

struct Server::Impl {
  ServerOptions options;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
  std::string ca_pem;

  mutable std::mutex mu;
  std::chrono::milliseconds delay{0};  // under mu
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<std::tuple<std::string, std::string, Handler>> prefixes;
  std::vector<Recorded> recorded;

  ~Impl() {
    if (http) http->stop();
    if (thread.joinable()) thread.join();
  }

  Handler Find(const std::string& method, const std::string& raw, const std::string& decoded) {
    for (const std::string* path : {&raw, &decoded}) {
      auto it = routes.find({method, *path});
      if (it != routes.end()) {
        it->second.hit = true;
        return it->second.handler;
      }
    }
    for (const auto& [m, prefix, handler] : prefixes)
      if (m == method && raw.starts_with(prefix)) return handler;
    return nullptr;
  }

  void Serve(Recorded rec, const std::string& decoded_path, httplib::Response& res) {
    Handler handler;
    std::chrono::milliseconds hold{0};
    {
      std::lock_guard lock(mu);
      hold = delay;
      recorded.push_back(rec);
      handler = Find(rec.method, rec.path, decoded_path);
      // httplib answers HEAD through the GET routes; so do we.
      if (!handler && rec.method == "HEAD") handler = Find("GET", rec.path, decoded_path);
    }
    if (hold.count() > 0) std::this_thread::sleep_for(hold);
    Answer a = handler ? handler(rec)
                       : Answer{599, "text/plain", "standin: no route for " + rec.method + " " + rec.path, {}};
    Write(a, res);
    if (options.log) options.log(rec, a.status);
  }

  void Install() {
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { Serve(Record(req), req.path, res); };
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
      Recorded rec = Record(req);
      ReadBody(req, reader, rec);
      Serve(std::move(rec), req.path, res);
    };
    // Every path, including decoded ones holding a line break (".*" stops at one).
    const std::string any = R"([\s\S]*)";
    http->Get(any, plain);
    http->Options(any, plain);
    http->Post(any, with_body);
    http->Put(any, with_body);
    http->Patch(any, with_body);
    http->Delete(any, with_body);
    // Headers and body leave in separate writes; with Nagle's algorithm the second waits
    // for the client's delayed acknowledgement, some 40 ms per answer.
    http->set_tcp_nodelay(true);
    // An idle keep-alive connection holds a worker until this runs out, and stopping waits for it.
    http->set_keep_alive_timeout(1);
  }
};

Server::Server() : Server(ServerOptions{}) {}
Server::Server(int port) : Server(ServerOptions{port, false, nullptr}) {}

Server::Server(ServerOptions options) {
  auto impl = Launch(std::move(options));
  if (!impl) throw std::runtime_error("standin: " + impl.error().text());
  impl_ = std::move(*impl);
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

Result<std::unique_ptr<Server>> Server::Start(ServerOptions options) {
  auto impl = Launch(std::move(options));
  if (!impl) return std::unexpected(impl.error());
  return std::unique_ptr<Server>(new Server(std::move(*impl)));
}

Result<std::unique_ptr<Server::Impl>> Server::Launch(ServerOptions options) {
  auto impl = std::make_unique<Server::Impl>();
  if (options.tls) {
    auto tls = MakeTestTls();
    if (!tls) return std::unexpected(tls.error());
    // SSL_CTX takes its own references to the certificate and key.
    impl->http = std::make_unique<httplib::SSLServer>(tls->cert.get(), tls->key.get());
    impl->ca_pem = tls->ca_pem;
  } else {
    impl->http = std::make_unique<httplib::Server>();
  }
  if (!impl->http->is_valid()) return Fail("the HTTP server could not be set up");
  // The library's default is SO_REUSEPORT alone, which a connection still in
  // TIME-WAIT from another program's socket on a fixed port refuses, and which
  // would let two servers share a port silently; SO_REUSEADDR is what a
  // listening server wants.
  impl->http->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  impl->delay = options.delay;
  impl->options = std::move(options);
  impl->Install();
  int port = impl->options.port;
  if (port == 0) {
    port = impl->http->bind_to_any_port("127.0.0.1");
    if (port < 0) return Fail("binding 127.0.0.1 to a free port failed");
  } else if (!impl->http->bind_to_port("127.0.0.1", port)) {
    return Fail("binding 127.0.0.1:" + std::to_string(port) + " failed");
  }
  impl->port = port;
  httplib::Server* http = impl->http.get();
  impl->thread = std::thread([http] { http->listen_after_bind(); });
  // stop() only works once the accept loop runs; wait for it so a quick destruction
  // cannot leave the thread listening forever. The socket already accepts connections.
  while (!http->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return impl;
}

std::string Server::base_url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
int Server::port() const { return impl_->port; }

void Server::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->delay = delay;
}
const std::string& Server::ca_pem() const { return impl_->ca_pem; }

void Server::On(std::string method, std::string path, Answer a) {
  On(std::move(method), std::move(path), [a = std::move(a)](const Recorded&) { return a; });
}

void Server::On(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = Route{std::move(handler), false};
}

void Server::OnPrefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Like On, a later answer for the same method and prefix replaces the earlier one.
  for (auto& [m, p, h] : impl_->prefixes) {
    if (m == method && p == prefix) {
      h = std::move(handler);
      return;
    }
  }
  impl_->prefixes.emplace_back(std::move(method), std::move(prefix), std::move(handler));
}

std::vector<Recorded> Server::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<std::string> Server::unused_routes() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [key, route] : impl_->routes)
    if (!route.hit) out.push_back(key.first + " " + key.second);
  return out;
}

}  // namespace nv::standin
