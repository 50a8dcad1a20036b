#include "http/client.hpp"

#include "http/curl_exchange.hpp"
#include "http/curl_loader.hpp"
#include "http/transport_error.hpp"

namespace nv::http {

void Context::Set(std::string key, std::any value) {
  for (auto& [k, v] : values_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  values_.emplace_back(std::move(key), std::move(value));
}

const std::any* Context::Find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Client::~Client() {
  if (easy_ == nullptr) return;
  // The handle exists only if the library loaded, so the table is there.
  if (auto api = Curl()) (*api)->easy_cleanup(static_cast<CURL*>(easy_));
}

void Client::UseRequest(RequestMiddleware m) { request_.push_back(std::move(m)); }
void Client::UseBeforeSend(RequestMiddleware m) { before_send_.push_back(std::move(m)); }
void Client::UseResponse(ResponseMiddleware m) { response_.push_back(std::move(m)); }

Result<Response> Client::Do(Request& req) {
  std::lock_guard lock(mu_);
  Context ctx;
  for (const auto& m : request_)
    if (auto ok = m(req, ctx); !ok) return std::unexpected(ok.error());
  for (const auto& m : before_send_)
    if (auto ok = m(req, ctx); !ok) return std::unexpected(ok.error());

  auto api = Curl();
  if (!api) return std::unexpected(RequestError(req.method, req.url, api.error()));
  if (easy_ == nullptr) easy_ = (*api)->easy_init();
  if (easy_ == nullptr) return std::unexpected(RequestError(req.method, req.url, Error::New("curl_easy_init failed")));
  auto response = Exchange(**api, static_cast<CURL*>(easy_), options_, req);
  if (!response) return std::unexpected(RequestError(req.method, req.url, response.error()));

  for (const auto& m : response_)
    if (auto ok = m(req, *response, ctx); !ok) return std::unexpected(ok.error());
  return response;
}

}  // namespace nv::http
