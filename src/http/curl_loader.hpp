// libcurl, opened at run time. Merely linking libcurl (and through it the TLS
// stack) costs every start of the program a few milliseconds, and kubectl and
// Docker start us on every use; most of those starts never talk HTTP. So the
// library is loaded with dlopen on the first exchange, and only the handful of
// functions the client calls are resolved into a table. <curl/curl.h> is used
// for its types and constants only.
#pragma once

#include <curl/curl.h>

#include <initializer_list>
#include <string_view>

#include "result/error.hpp"

namespace nv::http {

/// The libcurl functions the client uses, resolved from the loaded library.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_reset)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

/// The process-wide table: the library is opened and initialised once, on the
/// first call; later calls return the same table (or the same failure).
/// Failure reads "loading libcurl: <the loader's message>".
Result<const CurlApi*> Curl();

/// Opens the first library of `names` that loads and resolves the table; the
/// library stays loaded for the life of the process. Does not initialise it, but
/// readies its dependencies for a cheap initialisation (no GnuTLS or libssh2
/// crypto set-up that an HTTP client never uses).
Result<CurlApi> OpenCurlLibrary(std::initializer_list<const char*> names);

}  // namespace nv::http
