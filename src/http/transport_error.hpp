// Turning libcurl's failure codes into errors that read like a Go client's and
// that error classification sorts right: network failures tagged Network,
// time-outs tagged Timeout, everything else (a malformed URL, an unsupported
// scheme) left plain.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::http {

/// Hung between the request error and the inner error of a failed exchange: one
/// sentence for the user that names the server ("the auth server at host") and
/// says what went wrong with it. Classification reports it as the message,
/// since only the message reaches the JSON error envelope.
struct ServerFailure final : ErrorRecord {
  std::string summary;
};

/// `inner` with a ServerFailure record of `summary` on top; its text stays the inner one.
Error WithServerFailure(const Error& inner, std::string summary);

/// The inner error of a failed transfer, from curl's code, its detail text
/// (the error buffer) and the system error number curl saw (0 if none).
Error TransportError(CURLcode code, std::string_view detail, int os_errno);

/// The client's request error around `inner`: `Get "https://host/path": <inner>`,
/// the method spelled as Go spells it, the wrapper tagged RequestError.
Error RequestError(std::string_view method, std::string_view url, const Error& inner);

}  // namespace nv::http
