/*
 * Runs an HTTP exchange from first middleware to last and words sizes and durations for messages.
 * Do holds one lock throughout, as options, middleware lists and the curl handle are shared by all
 * calls on a client. Failures of curl or the transport are wrapped with method and URL, while
 * errors from middleware and the options loader are returned unchanged.
 */
#include "http/client.hpp"

#include <iterator>

#include "http/curl_exchange.hpp"
#include "http/curl_loader.hpp"
#include "http/transport_error.hpp"

namespace nv::http {

void Context::Set(std::string key, std::any value) {
  for (auto& [k, v] : values_) {
    if (k == key) {
      // Replacing in place keeps each key unique, so Find may stop at the first match.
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
Client::Client(std::function<Result<ClientOptions>()> load) : load_(std::move(load)) {}

std::string FormatSize(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  // Divides only while nothing is lost: 65536 becomes "64 KiB", 1536 stays "1536 B".
  while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + kUnits[unit];
}

std::string FormatDuration(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  if (ms < 1000) return std::to_string(ms) + "ms";
  int64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  std::string seconds = std::to_string(s);
  if (frac != 0) {
    // Adding 1000 preserves leading zeros: 50 gives "1050", then "050", then "05", so 1050 ms
    // reads "1.05s". frac is not 0, so the trimming stops at a digit.
    std::string f = std::to_string(1000 + frac).substr(1);
    while (f.back() == '0') f.pop_back();
    seconds += "." + f;
  }
  seconds += "s";
  if (h > 0) return std::to_string(h) + "h" + std::to_string(m) + "m" + seconds;
  if (m > 0) return std::to_string(m) + "m" + seconds;
  return seconds;
}

Client::~Client() {
  if (easy_ == nullptr) return;
  // The handle exists only if the library loaded, so the table is there.
  if (auto api = Curl()) (*api)->easy_cleanup(static_cast<CURL*>(easy_));
}

void Client::UseRequest(RequestMiddleware m) { request_.push_back(std::move(m)); }
void Client::UseBeforeSend(RequestMiddleware m) { before_send_.push_back(std::move(m)); }
void Client::UseResponse(ResponseMiddleware m) { response_.push_back(std::move(m)); }

Result<Response> Client::Do(Request& req) {
  // Held while middleware runs, so middleware must not call Do on the same client.
  std::lock_guard lock(mu_);
  Context ctx;
  for (const auto& m : request_)
    if (auto ok = m(req, ctx); !ok) return std::unexpected(ok.error());
  for (const auto& m : before_send_)
    if (auto ok = m(req, ctx); !ok) return std::unexpected(ok.error());

  if (load_) {
    auto loaded = load_();
    if (!loaded) return std::unexpected(loaded.error());
    options_ = std::move(*loaded);
    // Cleared only after success, so a failed load is tried again by the next Do.
    load_ = nullptr;
  }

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
