#include "http/curl_exchange.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "http/status_text.hpp"
#include "http/transport_error.hpp"
#include "sys/large_buffer.hpp"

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
  // The blank line that ends the last response's header block has arrived: without
  // it a status line is no answer, whatever it said.
  bool header_done = false;
  // Body bytes of the last response (as decoded), whether collected or written to the sink.
  uint64_t body_bytes = 0;
  uint64_t max_body = 0;  // for answers below 400; zero means none
  // The request's own limit is the lower one: its failure names no setting.
  bool request_limit = false;
  bool over_limit = false;
  // The stall limit: the last time a byte came or went, and the counts seen then.
  std::chrono::milliseconds stall_timeout{0};
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t seen_down = 0;
  curl_off_t seen_up = 0;
  bool stalled = false;
  // A header block is a few hundred bytes sent at once; one that trickles in a line
  // at a time would never stall, so it gets the stall limit as a whole.
  std::chrono::steady_clock::time_point header_started;
  bool slow_headers = false;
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
  t.body_bytes = 0;
  t.in_header_block = true;
  t.header_done = false;
  t.header_started = std::chrono::steady_clock::now();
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
  bool success = t.status > 0 && t.status < 400;
  if (t.sink != nullptr && success) return;  // streamed, not collected
  // Never more than the body may grow to.
  uint64_t cap = !success ? kMaxErrorBody : t.max_body == 0 ? kMaxReserve : std::min(t.max_body, kMaxReserve);
  for (const Header& h : t.headers) {
    if (h.name != "Content-Length") continue;
    uint64_t length = 0;
    auto [end, ec] = std::from_chars(h.value.data(), h.value.data() + h.value.size(), length);
    if (ec == std::errc() && end == h.value.data() + h.value.size())
      sys::ReserveLarge(t.body, static_cast<size_t>(std::min(length, cap)));
    return;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  t.last_activity = std::chrono::steady_clock::now();
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    StartResponse(t, line);
  } else if (line.empty()) {
    if (t.in_header_block) t.header_done = true;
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

// From this size on, a collected body with a limit is given room for the whole limit.
constexpr uint64_t kLargeBody = uint64_t{8} << 20;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  // What an answer may cost is bounded as it is decoded (a small gzip body can
  // expand a thousandfold): a success by the configured limit, an error by what
  // its message can use. Past that the transfer stops and the connection closes.
  bool success = t.status > 0 && t.status < 400;
  uint64_t limit = success ? t.max_body : kMaxErrorBody;
  if (limit != 0 && len > limit - t.body_bytes) {
    std::string_view within(data, static_cast<size_t>(limit - t.body_bytes));
    if (!success) t.body.append(within);
    // The sink gets all the limit allows: a caller may still use the part.
    if (success && t.sink != nullptr && !within.empty()) t.sink->Write(within);
    t.body_bytes = limit;
    t.over_limit = true;
    return 0;  // anything but len ends the transfer
  }
  t.body_bytes += len;
  // A successful download goes straight through, so a huge body is never held in
  // memory; an error answer is kept for classification to read.
  if (t.sink != nullptr && success) {
    t.sink->Write(std::string_view(data, len));
  } else {
    // Grown as std::string would (doubling), through the large-buffer room. Once
    // large, a body with a limit gets room for all of it at once: pages are
    // only taken as they fill, and no later step copies it, where the last
    // doubling of a body that keeps coming would hold nearly twice the limit.
    if (t.body.size() + len > t.body.capacity()) {
      uint64_t grown = std::max<uint64_t>(2 * t.body.capacity(), t.body.size() + len);
      if (limit != 0 && grown >= kLargeBody) grown = limit;
      sys::ReserveLarge(t.body, static_cast<size_t>(grown));
    }
    t.body.append(data, len);
  }
  return len;
}

// libcurl calls this about once a second while it waits, and on every transfer of data.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (down != t.seen_down || up != t.seen_up) {
    t.seen_down = down;
    t.seen_up = up;
    t.last_activity = now;
  } else if (now - t.last_activity >= t.stall_timeout) {
    t.stalled = true;
    return 1;  // ends the transfer
  }
  if (t.in_header_block && now - t.header_started >= t.stall_timeout) {
    t.slow_headers = true;
    return 1;
  }
  return 0;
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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// c_rehash names: eight hex digits, a dot, a number ("3513523f.0").
bool HashedName(const std::string& name) {
  size_t dot = name.find('.');
  if (dot != 8 || dot + 1 >= name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = i < 8 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                    : i == 8 || std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  return true;
}

// The certificates a directory holds, in PEM, and whether it is indexed by hash.
struct CertDir {
  std::string pem;
  bool hashed = false;
};

CertDir ReadCertDir(const std::filesystem::path& dir) {
  CertDir out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (HashedName(entry.path().filename().string())) {
      out.hashed = true;
      return out;  // libcurl reads it as it is, by either TLS library
    }
    if (!entry.is_regular_file(ec)) continue;
    std::string text = ReadFile(entry.path());
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) continue;
    out.pem += text;
    if (!out.pem.ends_with('\n')) out.pem += '\n';
  }
  return out;
}

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr || *v == '\0' ? nullptr : v;
}

// Whom HTTPS trusts (verification itself is never turned off). An explicit CA file
// alone; else SSL_CERT_FILE in place of the system's bundle and SSL_CERT_DIR in place
// of its directory, as OpenSSL and Go read them. libcurl's CAPATH needs a directory
// indexed by hash (c_rehash) with OpenSSL, while GnuTLS reads every file in it, so an
// unindexed directory is handed over as the certificates it holds (libcurl copies them).
void SetTrust(const CurlApi& api, CURL* easy, const ClientOptions& options) {
  if (!options.ca_file.empty()) {
    Set(api, easy, CURLOPT_CAINFO, options.ca_file.c_str());
    Set(api, easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    return;
  }
  const char* file = NonEmptyEnv("SSL_CERT_FILE");
  const char* dir = NonEmptyEnv("SSL_CERT_DIR");
  if (file != nullptr) Set(api, easy, CURLOPT_CAINFO, file);
  if (dir == nullptr) return;
  CertDir certs = ReadCertDir(dir);
  if (!certs.hashed && !certs.pem.empty()) {
    // The list in memory may take the CA file's place, so it carries that file too.
    std::string bundle;
    if (file != nullptr) {
      bundle = ReadFile(file);
    } else {
      char* built_in = nullptr;
      if (api.easy_getinfo(easy, CURLINFO_CAINFO, &built_in) == CURLE_OK && built_in != nullptr)
        bundle = ReadFile(built_in);
    }
    if (!bundle.empty() && !bundle.ends_with('\n')) bundle += '\n';
    std::string blob = bundle + certs.pem;
    curl_blob b{blob.data(), blob.size(), CURL_BLOB_COPY};
    // GnuTLS takes no certificates from memory; it takes the directory as it is.
    if (api.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &b) == CURLE_OK) return;
  }
  Set(api, easy, CURLOPT_CAPATH, dir);
}

// "the API server at api.example.com", from the URL last asked for (after redirects).
std::string ServerAt(const ClientOptions& options, std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return "the " + options.server + " at " + std::string(authority);
}

Error Failure(Error inner, std::string summary) { return WithServerFailure(inner, std::move(summary)); }

std::string EffectiveUrl(const CurlApi& api, CURL* easy, const Request& req) {
  char* url = nullptr;
  if (api.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) return url;
  return req.url;
}

// A transfer that ended without a whole answer: what went wrong, with whom. An error
// answer whose body broke off is still an answer (its status says more than the
// break), so it comes back as a response that says what was received.
Result<Response> Failed(const CurlApi& api, CURL* easy, const ClientOptions& options, const Request& req,
                        CURLcode rc, std::string_view detail, Transfer& t, bool asked_for_gzip) {
  std::string server = ServerAt(options, EffectiveUrl(api, easy, req));
  bool error_answer = t.header_done && t.status >= 400;
  if (t.slow_headers) {
    std::string limit = FormatDuration(options.stall_timeout);
    return Fail(Failure(Error::Tagged(ErrTag::Timeout, "stalled: response headers unfinished after " + limit),
                        server + " did not finish its response headers within " + limit + " (stall-timeout)"));
  }
  if (t.stalled) {
    std::string limit = FormatDuration(options.stall_timeout);
    return Fail(Failure(Error::Tagged(ErrTag::Timeout, "stalled: nothing received for " + limit),
                        server + " sent nothing for " + limit + " (stall-timeout)"));
  }
  if (t.over_limit) {
    if (error_answer) {
      Response r = Finish(t, asked_for_gzip);
      r.incomplete = "only the first " + FormatSize(kMaxErrorBody) + " of the body were read";
      return r;
    }
    std::string limit = FormatSize(t.max_body);
    return Fail(Failure(
        Error::Tagged(ErrTag::Protocol, "response body larger than the " + limit + " limit", t.status),
        server + " sent a response body larger than " + limit + (t.request_limit ? "" : " (max-response-size)")));
  }
  long os_errno = 0;
  api.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  Error inner = TransportError(rc, detail, static_cast<int>(os_errno));
  if (inner.tag() == ErrTag::Timeout) {
    // Nothing is sent before the connection (TLS included) is made: no time to the
    // start of the transfer means the time ran out while connecting.
    double pretransfer = 0;
    bool connecting = t.status == 0 &&
                      api.easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME, &pretransfer) == CURLE_OK && pretransfer == 0;
    bool connect_limit = options.connect_timeout.count() > 0 &&
                         (req.timeout.count() == 0 || options.connect_timeout <= req.timeout);
    if (!connecting || !connect_limit) return Fail(inner);  // the caller's own limit for the exchange
    return Fail(Failure(inner, server + " did not accept a connection within " +
                                   FormatDuration(options.connect_timeout) + " (connect-timeout)"));
  }
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && detail.starts_with("Received HTTP/0.9")) {
    // No status line at all: whatever answered does not speak HTTP.
    return Fail(Failure(Error::Tagged(ErrTag::Protocol, "malformed HTTP response (" + std::string(detail) + ")"),
                        server + " answered with something other than HTTP"));
  }
  if (t.header_done) {
    // The header block arrived whole, so the server was reached and answered; the body did not.
    // A read that failed with no system error is libcurl refusing what it read (a broken chunk).
    std::string what = rc == CURLE_RECV_ERROR && os_errno == 0
                           ? "malformed HTTP response (" + std::string(detail) + ")"
                           : inner.text();
    std::string words = "the body broke off after " + std::to_string(t.body_bytes) + " bytes: " + what;
    if (error_answer) {
      Response r = Finish(t, asked_for_gzip);
      r.incomplete = std::move(words);
      return r;
    }
    return Fail(Failure(Error::Tagged(ErrTag::Protocol, what, t.status),
                        server + " sent an incomplete response: " + words));
  }
  if (inner.tag() == ErrTag::Protocol)
    return Fail(Failure(inner, server + " sent a malformed response: " + inner.text()));
  if (inner.text().starts_with("tls"))
    return Fail(Failure(inner, "TLS with " + server + " failed: " + inner.text()));
  if (inner.tag() == ErrTag::Network) return Fail(Failure(inner, "could not connect to the " + options.server));
  return Fail(inner);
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
  // The URL is sent as built (and as the verbose log shows it): libcurl would
  // otherwise resolve dot segments and send the request somewhere else.
  Set(api, easy, CURLOPT_PATH_AS_IS, 1L);
  Set(api, easy, CURLOPT_NOSIGNAL, 1L);
  Set(api, easy, CURLOPT_ERRORBUFFER, error_buffer);
  SetProtocols(api, easy);
  Set(api, easy, CURLOPT_FOLLOWLOCATION, 1L);
  Set(api, easy, CURLOPT_MAXREDIRS, 10L);
  Set(api, easy, CURLOPT_TCP_KEEPALIVE, 1L);
  Set(api, easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  Set(api, easy, CURLOPT_NOPROXY, no_proxy.c_str());
  if (asked_for_gzip) Set(api, easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  SetTrust(api, easy, options);
  if (req.timeout.count() > 0) Set(api, easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  Set(api, easy, CURLOPT_HTTPHEADER, headers->get());
  SetMethodAndBody(api, easy, req);
  using Callback = size_t (*)(char*, size_t, size_t, void*);
  Set(api, easy, CURLOPT_HEADERFUNCTION, static_cast<Callback>(OnHeader));
  Set(api, easy, CURLOPT_HEADERDATA, static_cast<void*>(&t));
  Set(api, easy, CURLOPT_WRITEFUNCTION, static_cast<Callback>(OnBody));
  Set(api, easy, CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (options.connect_timeout.count() > 0)
    Set(api, easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.stall_timeout.count() > 0) {
    using Progress = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    t.stall_timeout = options.stall_timeout;
    t.last_activity = std::chrono::steady_clock::now();
    Set(api, easy, CURLOPT_XFERINFOFUNCTION, static_cast<Progress>(OnProgress));
    Set(api, easy, CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    Set(api, easy, CURLOPT_NOPROGRESS, 0L);
  }
  t.max_body = options.max_body;
  if (req.max_body != 0 && (t.max_body == 0 || req.max_body < t.max_body)) {
    t.max_body = req.max_body;
    t.request_limit = true;
  }

  CURLcode rc = api.easy_perform(easy);
  // The handle is kept for its connections; it must not point at this frame afterwards.
  Set(api, easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  Set(api, easy, CURLOPT_NOPROGRESS, 1L);
  if (rc != CURLE_OK) {
    std::string detail = error_buffer[0] != '\0' ? error_buffer : api.easy_strerror(rc);
    Set(api, easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    return Failed(api, easy, options, req, rc, detail, t, asked_for_gzip);
  }
  Set(api, easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  long code = 0;
  if (api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) t.status = static_cast<int>(code);
  if (!t.header_done) {
    // The connection closed inside the header block: libcurl takes that for the
    // end of an answer, but a status line alone says nothing of the outcome.
    std::string server = ServerAt(options, EffectiveUrl(api, easy, req));
    return Fail(Failure(Error::Tagged(ErrTag::Protocol, "unexpected EOF in the response headers", t.status),
                        server + " sent an incomplete response: the connection closed inside the header block"));
  }
  return Finish(t, asked_for_gzip);
}

}  // namespace nv::http
