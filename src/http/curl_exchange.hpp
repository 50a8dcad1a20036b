// One HTTP exchange on a libcurl easy handle: the request as given (method,
// URL, headers, body), the final response's status line, headers and body.
#pragma once

#include "result/error.hpp"
#include "http/client.hpp"
#include "http/curl_loader.hpp"

namespace nv::http {

/// Resets `easy` (keeping its live connections), sets it up for `req` and performs
/// the transfer. Errors are the inner transport errors, not yet wrapped.
Result<Response> Exchange(const CurlApi& api, CURL* easy, const ClientOptions& options, const Request& req);

}  // namespace nv::http
