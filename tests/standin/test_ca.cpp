/*
 * Builds, in memory with OpenSSL, a self-signed authority and a server certificate signed by it.
 * Each certificate is first filled in with serial, dates, key and names, then given its
 * extensions, and signed last, because the signature covers all that came before. The authority
 * must be finished first, since the server certificate takes its issuer name and key identifier
 * from it. A failing step ends the work with an Error value, and the owning pointers free what was
 * already made.
 */
#include "standin/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace nv::standin {

namespace {

using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::unexpected<Error> OpensslFail(const std::string& what) {
  char buf[256] = "unknown error";
  // Takes the oldest entry off this thread's OpenSSL error queue; with an empty queue the text
  // stays "unknown error".
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, buf, sizeof buf);
  return Fail("test certificate: " + what + ": " + buf);
}

// The context gives OpenSSL both certificates: "hash" is computed from the subject's public key,
// "keyid" is read from the issuer. X509_add_ext stores a copy, so the extension is freed whether
// or not adding worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `common_name`, issued by `issuer` (itself when null).
Result<Cert> NewCert(EVP_PKEY* key, const char* common_name, X509* issuer) {
  Cert cert(X509_new());
  if (!cert) return OpensslFail("X509_new");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return OpensslFail("serial");
  serial[0] &= 0x7f;  // a positive number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
  ok = ok && X509_set_version(cert.get(), 2) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) != nullptr &&
       X509_set_pubkey(cert.get(), key) == 1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>("norvane standin"), -1, -1, 0) == 1;
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1;
  // The name is copied here, so a self-issued certificate needs its O and CN entries added before
  // this call.
  ok = ok && X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1;
  if (!ok) return OpensslFail("building " + std::string(common_name));
  return cert;
}

Result<std::string> Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, cert) != 1) {
    BIO_free(bio);
    return OpensslFail("writing PEM");
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data still belongs to the BIO, so it is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  return pem;
}

}  // namespace

Result<TestTls> MakeTestTls() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key leaf_key(EVP_EC_gen("P-256"));
  if (!ca_key || !leaf_key) return OpensslFail("generating keys");

  auto ca = NewCert(ca_key.get(), "norvane standin test CA", nullptr);
  if (!ca) return std::unexpected(ca.error());
  X509* c = ca->get();
  // The subject key identifier must be in place before the server certificate is made:
  // "keyid:always" below fails without it. X509_sign returns the signature's length, hence the
  // test for more than 0.
  bool ok = AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE") &&
            AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign") &&
            AddExtension(c, c, NID_subject_key_identifier, "hash") &&
            X509_sign(c, ca_key.get(), EVP_sha256()) > 0;
  if (!ok) return OpensslFail("signing the authority");

  auto leaf = NewCert(leaf_key.get(), "127.0.0.1", c);
  if (!leaf) return std::unexpected(leaf.error());
  X509* l = leaf->get();
  ok = AddExtension(l, c, NID_basic_constraints, "critical,CA:FALSE") &&
       AddExtension(l, c, NID_key_usage, "critical,digitalSignature") &&
       AddExtension(l, c, NID_ext_key_usage, "serverAuth") &&
       AddExtension(l, c, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost") &&
       AddExtension(l, c, NID_authority_key_identifier, "keyid:always") &&
       X509_sign(l, ca_key.get(), EVP_sha256()) > 0;
  if (!ok) return OpensslFail("signing the server certificate");

  auto pem = Pem(c);
  if (!pem) return std::unexpected(pem.error());
  TestTls tls;
  tls.ca_pem = std::move(*pem);
  tls.ca = std::move(*ca);
  tls.cert = std::move(*leaf);
  // The authority's key is not handed over: it is freed on return, so nothing more can be signed
  // with it.
  tls.key = std::move(leaf_key);
  return tls;
}

}  // namespace nv::standin
