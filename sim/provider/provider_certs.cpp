#include "sim/provider/provider_certs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace provider {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

PKey NewKey() { return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free); }

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert NewCert(EVP_PKEY* key, const char* cn, long days) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Kalvar test provider"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  return cert;
}

bool WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = write(f) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool GenerateCertificates(const std::string& dir, std::string& error) {
  PKey caKey = NewKey(), srvKey = NewKey();
  if (!caKey || !srvKey) {
    error = "key generation failed";
    return false;
  }
  Cert ca = NewCert(caKey.get(), "Kalvar test CA", 3650);
  Cert srv = NewCert(srvKey.get(), "127.0.0.1", 825);
  if (!ca || !srv) {
    error = "certificate creation failed";
    return false;
  }
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  X509_set_issuer_name(srv.get(), X509_get_subject_name(ca.get()));
  bool ok = AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
            AddExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
            AddExt(srv.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
            AddExt(srv.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
            AddExt(srv.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
            AddExt(srv.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
            AddExt(srv.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
            X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0 &&
            X509_sign(srv.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) {
    error = "certificate signing failed";
    return false;
  }
  // The CA key is not kept: nothing but this run's server certificate can be
  // signed by the CA that the tests trust.
  ok = WritePem(dir + "/ca.pem", 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }) &&
       WritePem(dir + "/server.pem", 0644, [&](FILE* f) { return PEM_write_X509(f, srv.get()); }) &&
       WritePem(dir + "/server.key", 0600, [&](FILE* f) {
         return PEM_write_PrivateKey(f, srvKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
       });
  if (!ok) error = "cannot write the certificates into " + dir;
  return ok;
}

}  // namespace provider
