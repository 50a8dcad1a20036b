// A throw-away certificate authority and a server certificate it signed, for
// the stand-in's HTTPS mode: valid for 127.0.0.1, ::1 and localhost, made
// fresh at every start so no key ever sits in the repository.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "result/error.hpp"

namespace nv::standin {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TestTls {
  std::string ca_pem;  // the authority a client must trust
  std::unique_ptr<X509, X509Free> ca;
  std::unique_ptr<X509, X509Free> cert;  // the server's certificate
  std::unique_ptr<EVP_PKEY, PkeyFree> key;  // the server's private key
};

/// A new authority (P-256, SHA-256, valid from an hour ago for a week) and a server certificate.
Result<TestTls> MakeTestTls();

}  // namespace nv::standin
