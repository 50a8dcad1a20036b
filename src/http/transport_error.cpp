/*
 * Turns a curl result code, curl's detail text and a system error number into the program's Error
 * values. Describe picks the tag and the fixed words, TransportError joins them with the detail,
 * and RequestError wraps the result with the method and URL. WithServerFailure can add a record
 * with a sentence for the user between those two, without changing the text.
 */
#include "http/transport_error.hpp"

#include <cerrno>
#include <memory>
#include <string>

#include "sys/errno_text.hpp"

namespace nv::http {

namespace {

struct Kind {
  ErrTag tag;
  std::string words;  // what a Go client would say; empty when curl's detail says it best
};

// The system error under a failed connect, read or write, in Go's words.
std::string SocketWords(std::string_view op, int os_errno) {
  // Zero means that no system error is known, so the text is "connect failed" and not "connect: "
  // with the text of error 0.
  if (os_errno == 0) return std::string(op) + " failed";
  return std::string(op) + ": " + sys::ErrnoText(os_errno);
}

// The code alone decides the tag, except for a failed connect, where ETIMEDOUT makes it a Timeout.
Kind Describe(CURLcode code, int os_errno) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrTag::Timeout, "timeout exceeded"};
    case CURLE_COULDNT_CONNECT:
      // A connect that the system timed out reports a time-out, as Go's dialer does.
      return {os_errno == ETIMEDOUT ? ErrTag::Timeout : ErrTag::Network, SocketWords("connect", os_errno)};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {ErrTag::Network, "lookup: no such host"};
    case CURLE_SEND_ERROR:
      return {ErrTag::Network, SocketWords("write", os_errno)};
    case CURLE_RECV_ERROR:
      return {ErrTag::Network, SocketWords("read", os_errno)};
    case CURLE_GOT_NOTHING:
      return {ErrTag::Network, "EOF"};
    case CURLE_PARTIAL_FILE:
      return {ErrTag::Protocol, "unexpected EOF"};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return {ErrTag::Protocol, "malformed HTTP response"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {ErrTag::Network, "tls: failed to verify certificate"};
    case CURLE_SSL_CONNECT_ERROR:
      return {ErrTag::Network, "tls: handshake failure"};
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return {ErrTag::Network, "tls"};
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
      // With no words here, curl's detail becomes the whole message.
      return {ErrTag::Network, ""};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {ErrTag::None, "unsupported protocol scheme"};
    default:
      // An unlisted code stays untagged, so a malformed URL is not taken for network trouble.
      return {ErrTag::None, ""};
  }
}

// Go's url.Error spells the method with only its first letter capital: "Get", "Delete".
std::string GoMethod(std::string_view method) {
  std::string out(method);
  // Works on ASCII letters only, whatever the locale: "DELETE" and "delete" both become "Delete".
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Error TransportError(CURLcode code, std::string_view detail, int os_errno) {
  Kind kind = Describe(code, os_errno);
  std::string message = kind.words;
  // Words and detail give "EOF (Empty reply from server)"; a detail without words stands alone;
  // with neither, the next line falls back to the number, so the message is never empty.
  if (!detail.empty()) message = message.empty() ? std::string(detail) : message + " (" + std::string(detail) + ")";
  if (message.empty()) message = "transfer failed (curl code " + std::to_string(static_cast<int>(code)) + ")";
  if (kind.tag == ErrTag::None) return Error::New(std::move(message));
  return Error::Tagged(kind.tag, std::move(message));
}

Error WithServerFailure(const Error& inner, std::string summary) {
  auto record = std::make_shared<ServerFailure>();
  record->summary = std::move(summary);
  // The inner text is passed on as this error's own text; the summary is reached only through the
  // record.
  return Error::WithRecord(inner.text(), std::move(record), inner);
}

Error RequestError(std::string_view method, std::string_view url, const Error& inner) {
  return inner.WrapTagged(ErrTag::RequestError, GoMethod(method) + " " + Quote(url));
}

}  // namespace nv::http
