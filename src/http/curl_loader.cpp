#include "http/curl_loader.hpp"

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "sys/shared_library.hpp"

namespace nv::http {

namespace {

// libcurl's set-up also sets up libssh2, for scp:// and sftp:// (which the client never
// allows: only http and https), and libssh2 then initialises OpenSSL's engines, some
// 0.9 M instructions for nothing when the GnuTLS flavour needs no OpenSSL at all.
// libssh2 counts its set-ups and initialises crypto only in the first, so a first one
// without crypto leaves libcurl's call nothing to do.
void SkipSshCrypto(void* curl_library) {
  constexpr int kNoCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO
  if (auto init = reinterpret_cast<int (*)(int)>(dlsym(curl_library, "libssh2_init"))) init(kNoCrypto);
}

Result<const CurlApi*> LoadOnce() {
  // Debian ships the OpenSSL flavour as libcurl.so.4 and the GnuTLS one under its own name;
  // either serves us, and both verify against the system's trusted roots. GnuTLS first:
  // its set-up costs a third of OpenSSL's, which reads OpenSSL's configuration file and
  // loads its error strings on every start.
  static Result<CurlApi> api = OpenCurlLibrary({"libcurl-gnutls.so.4", "libcurl.so.4"});
  if (!api) return std::unexpected(api.error());
  if (CURLcode rc = api->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Fail("loading libcurl: initialising it failed (code " + std::to_string(static_cast<int>(rc)) + ")");
  return &*api;
}

}  // namespace

Result<CurlApi> OpenCurlLibrary(std::initializer_list<const char*> names) {
  // Debian's libcurl brings in GnuTLS (through RTMP and LDAP, which an HTTP client never
  // uses), and GnuTLS sets itself up as it loads unless this variable says not to: some
  // 0.65 M instructions, a twentieth of the whole load, for nothing. Whoever does use
  // it initialises it explicitly (libcurl's GnuTLS flavour, RTMP and LDAP all call
  // gnutls_global_init).
  // The variable is set only while the libraries load, so child processes never see it.
  constexpr const char* kSkipImplicitInit = "GNUTLS_NO_IMPLICIT_INIT";
  bool set_here = getenv(kSkipImplicitInit) == nullptr && setenv(kSkipImplicitInit, "1", 0) == 0;
  struct Restore {
    bool active;
    ~Restore() {
      if (active) unsetenv(kSkipImplicitInit);
    }
  } restore{set_here};

  return sys::OpenLibrary<CurlApi>(
      names, "libcurl", "",
      [](void* lib, CurlApi& api, std::string& missing) {
        return sys::ResolveSymbol(lib, "curl_global_init", api.global_init, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_init", api.easy_init, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_setopt", api.easy_setopt, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_perform", api.easy_perform, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_getinfo", api.easy_getinfo, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_reset", api.easy_reset, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_cleanup", api.easy_cleanup, missing) &&
               sys::ResolveSymbol(lib, "curl_easy_strerror", api.easy_strerror, missing) &&
               sys::ResolveSymbol(lib, "curl_slist_append", api.slist_append, missing) &&
               sys::ResolveSymbol(lib, "curl_slist_free_all", api.slist_free_all, missing);
      },
      [](void* lib) { SkipSshCrypto(lib); });
}

Result<const CurlApi*> Curl() {
  // A function-local static: initialised exactly once even with concurrent first calls.
  static const Result<const CurlApi*> loaded = LoadOnce();
  return loaded;
}

}  // namespace nv::http
