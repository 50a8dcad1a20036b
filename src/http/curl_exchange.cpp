#include "http/curl_exchange.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "http/status_text.hpp"
#include "http/transport_error.hpp"

namespace nv::http {

namespace {

// What the callbacks collect while a transfer runs. A redirect, a 100 Continue or a
// proxy's CONNECT answer each start a new status line; only the last response counts.
struct Transfer {
  io::Writer* sink = nullptr;
  int status = 0;
  std::string protocol;
  std::string reason;
  std::vector<Header> headers;
  std::string body;
  bool in_header_block = false;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 404 Not Found", "HTTP/2 200"
void StartResponse(Transfer& t, std::string_view line) {
  t.headers.clear();
  t.body.clear();
  t.in_header_block = true;
  size_t sp = line.find(' ');
  std::string_view version = line.substr(0, sp);
  // Go names the versions without minor number by their full form.
  t.protocol = std::string(version);
  if (version == "HTTP/2" || version == "HTTP/3") t.protocol += ".0";
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : Trim(line.substr(sp + 1));
  t.status = 0;
  size_t i = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) t.status = t.status * 10 + (rest[i] - '0');
  t.reason = std::string(Trim(rest.substr(i)));
}

// A body collected in memory grows to its announced length in one step: doubling
// on the way would copy it over and over and, at the moment of each copy, hold it
// twice. The announcement is only a hint (a compressed body is decoded to more),
// and a server cannot make us reserve more than a modest amount up front.
void ReserveBody(Transfer& t) {
  constexpr uint64_t kMaxReserve = uint64_t{256} << 20;
  if (t.sink != nullptr && t.status > 0 && t.status < 400) return;  // streamed, not collected
  for (const Header& h : t.headers) {
    if (h.name != "Content-Length") continue;
    uint64_t length = 0;
    auto [end, ec] = std::from_chars(h.value.data(), h.value.data() + h.value.size(), length);
    if (ec == std::errc() && end == h.value.data() + h.value.size())
      t.body.reserve(static_cast<size_t>(std::min(length, kMaxReserve)));
    return;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    StartResponse(t, line);
  } else if (line.empty()) {
    t.in_header_block = false;
    ReserveBody(t);
  } else if (!t.in_header_block) {
    // Trailers of a chunked body: not part of the header block the caller sees.
  } else if ((line[0] == ' ' || line[0] == '\t') && !t.headers.empty()) {
    // Obsolete line folding continues the previous value.
    t.headers.back().value += " " + std::string(Trim(line));
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    t.headers.push_back(Header{CanonicalHeaderKey(Trim(line.substr(0, colon))),
                               std::string(Trim(line.substr(colon + 1)))});
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  // A successful download goes straight through, so a huge body is never held in
  // memory; an error answer is kept whole for classification to read.
  if (t.sink != nullptr && t.status > 0 && t.status < 400) {
    t.sink->Write(std::string_view(data, len));
  } else {
    t.body.append(data, len);
  }
  return len;
}

Status Validate(const Request& req) {
  if (!ValidHeaderName(req.method)) return Fail("net/http: invalid method " + Quote(req.method));
  for (const Header& h : req.headers) {
    if (!ValidHeaderName(h.name)) return Fail("net/http: invalid header field name " + Quote(h.name));
    // A CR or LF would let a value smuggle in headers of its own.
    if (!ValidHeaderValue(h.value)) return Fail("net/http: invalid header field value for " + Quote(h.name));
  }
  return {};
}

// libcurl sends requests to loopback through a configured proxy; Go's clients never do,
// and neither should we (the login callback and local test servers live there).
// Setting the option replaces the environment's list, so that list is carried over.
std::string NoProxyList() {
  const char* env = std::getenv("no_proxy");
  if (env == nullptr || *env == '\0') env = std::getenv("NO_PROXY");
  std::string list = env == nullptr ? "" : env;
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  return list + "localhost,127.0.0.1,::1";
}

struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Result<Slist> HeaderList(const CurlApi& api, const Request& req) {
  Slist list(nullptr, SlistDeleter{&api});
  auto add = [&](const std::string& line) {
    curl_slist* next = api.slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    // `next` is the grown list and holds the old one: let go of it without freeing.
    (void)list.release();
    list.reset(next);
    return true;
  };
  for (const Header& h : req.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    if (!add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return Fail("out of memory");
  }
  // Headers curl would add on its own and Go does not send: an empty value removes them.
  // (Expect: 100-continue would also cost a round trip on every large body.)
  for (const char* name : {"Expect", "Accept", "Content-Type"}) {
    if (!req.headers.Has(name) && !add(std::string(name) + ":")) return Fail("out of memory");
  }
  return list;
}

template <class T>
void Set(const CurlApi& api, CURL* easy, CURLoption option, T value) {
  api.easy_setopt(easy, option, value);
}

void SetMethodAndBody(const CurlApi& api, CURL* easy, const Request& req) {
  const std::string& m = req.method;
  bool sends_body = req.has_body || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "HEAD") {
    Set(api, easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (sends_body) {
    Set(api, easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    Set(api, easy, CURLOPT_POSTFIELDS, req.body.data());
  } else {
    Set(api, easy, CURLOPT_HTTPGET, 1L);
  }
  if (m != "GET" || sends_body) {
    if (m != "POST") Set(api, easy, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
}

void SetProtocols(const CurlApi& api, CURL* easy) {
  // Only http and https: curl would otherwise follow a URL (or a redirect) to file:// and more.
  if (api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    // libcurl older than 7.85 (still common on LTS systems) knows only the bit mask form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Set(api, easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    Set(api, easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
  } else {
    Set(api, easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
}

Response Finish(Transfer& t, bool asked_for_gzip) {
  Response r;
  r.status = t.status;
  r.protocol = std::move(t.protocol);
  r.reason = t.reason.empty() ? std::string(StatusText(t.status)) : std::move(t.reason);
  for (Header& h : t.headers) r.headers.Add(h.name, std::move(h.value));
  r.body = std::move(t.body);
  // curl decoded the body we asked for compressed: what the caller gets is no longer
  // gzip, nor of the sent length (as Go's transport reports it).
  if (asked_for_gzip && r.headers.Get("Content-Encoding") == "gzip") {
    r.headers.Del("Content-Encoding");
    r.headers.Del("Content-Length");
  }
  return r;
}

}  // namespace

Result<Response> Exchange(const CurlApi& api, CURL* easy, const ClientOptions& options, const Request& req) {
  if (auto ok = Validate(req); !ok) return std::unexpected(ok.error());
  auto headers = HeaderList(api, req);
  if (!headers) return std::unexpected(headers.error());

  api.easy_reset(easy);
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.sink = req.body_sink;
  std::string no_proxy = NoProxyList();
  bool asked_for_gzip = !req.headers.Has("Accept-Encoding");

  Set(api, easy, CURLOPT_URL, req.url.c_str());
  Set(api, easy, CURLOPT_NOSIGNAL, 1L);
  Set(api, easy, CURLOPT_ERRORBUFFER, error_buffer);
  SetProtocols(api, easy);
  Set(api, easy, CURLOPT_FOLLOWLOCATION, 1L);
  Set(api, easy, CURLOPT_MAXREDIRS, 10L);
  Set(api, easy, CURLOPT_TCP_KEEPALIVE, 1L);
  Set(api, easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Set(api, easy, CURLOPT_NOPROXY, no_proxy.c_str());
  if (asked_for_gzip) Set(api, easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!options.ca_file.empty()) Set(api, easy, CURLOPT_CAINFO, options.ca_file.c_str());
  if (req.timeout.count() > 0) Set(api, easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  Set(api, easy, CURLOPT_HTTPHEADER, headers->get());
  SetMethodAndBody(api, easy, req);
  using Callback = size_t (*)(char*, size_t, size_t, void*);
  Set(api, easy, CURLOPT_HEADERFUNCTION, static_cast<Callback>(OnHeader));
  Set(api, easy, CURLOPT_HEADERDATA, static_cast<void*>(&t));
  Set(api, easy, CURLOPT_WRITEFUNCTION, static_cast<Callback>(OnBody));
  Set(api, easy, CURLOPT_WRITEDATA, static_cast<void*>(&t));

  CURLcode rc = api.easy_perform(easy);
  // The handle is kept for its connections; it must not point at this frame afterwards.
  Set(api, easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  Set(api, easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (rc != CURLE_OK) {
    long os_errno = 0;
    api.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string detail = error_buffer[0] != '\0' ? error_buffer : api.easy_strerror(rc);
    return std::unexpected(TransportError(rc, detail, static_cast<int>(os_errno)));
  }
  long code = 0;
  if (api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) t.status = static_cast<int>(code);
  return Finish(t, asked_for_gzip);
}

}  // namespace nv::http
