/*
 * Creates throwaway keys and certificates with OpenSSL, for the server's TLS and for signing
 * update statements. NewCert builds an unsigned certificate, AddExt adds extensions, and the
 * signature comes last because it covers everything before it. GenerateCertificates runs these
 * steps itself and writes its results to disk. UpdateSigner goes through IssueCert instead and
 * keeps its keys in memory; its Init must succeed before Sign can produce a signature. Failures
 * come back as false with a message in error.
 */
#include "sim/provider/provider_certs.h"

#include <fcntl.h>
#include <openssl/pem.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace provider {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// A failed generation gives a null pointer, which the callers check before using the key.
PKey NewKey() { return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free); }

// The context lets OpenSSL work out values from the certificates: "hash" is computed from the
// public key of cert, and "keyid:always" copies the subject key identifier of issuer. The key must
// therefore be set first, and the issuer must already carry its identifier.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so ext is released here whether or not adding it succeeded.
  X509_EXTENSION_free(ext);
  return ok;
}

// The result has neither issuer nor signature yet; both are left to the caller. The key stays
// owned by the caller too, since the certificate takes its own reference.
Cert NewCert(EVP_PKEY* key, const char* cn, long days) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial number is a positive DER integer without an extra leading
  // zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting a day in the past keeps the certificate valid for a program whose clock runs somewhat
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  // This pointer refers to the name inside the certificate, so the entries are added in place and
  // name must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Kalvar test provider"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  return cert;
}

bool WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode given to open is reduced by the umask and ignored for an existing file. Setting it
  // again here, before anything is written, gives the exact mode in both cases.
  fchmod(fd, mode);
  FILE* f = fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return false;
  }
  // From here on the stream owns fd. fclose stands first in the result so that the file is closed
  // even after a failed write, and its own result reports data that could not be flushed.
  bool ok = write(f) == 1;
  return std::fclose(f) == 0 && ok;
}

// A certificate for Key named CN, issued and signed by Issuer (itself when
// null) with the given extensions (nid, value).
Cert IssueCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey,
               std::initializer_list<std::pair<int, const char*>> exts) {
  Cert cert = NewCert(key, cn, 3650);
  if (!cert) return cert;
  // For a self-signed certificate the signer is the certificate itself, so issuerKey must then be
  // the private half of key.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  for (const auto& [nid, value] : exts)
    if (!AddExt(cert.get(), signer, nid, value)) return Cert(nullptr, &X509_free);
  // Signed only once the issuer name and all extensions are in place, as a later change would
  // invalidate the signature.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return Cert(nullptr, &X509_free);
  return cert;
}

// The null issuer makes it self-signed. Its subject key identifier is what NewSigner's
// "keyid:always" refers to; without it, issuing from this CA would fail.
Cert NewCA(EVP_PKEY* key, const char* cn) {
  return IssueCert(key, cn, nullptr, key,
                   {{NID_basic_constraints, "critical,CA:TRUE"},
                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                    {NID_subject_key_identifier, "hash"}});
}

// The purpose in eku is what separates a code-signing certificate from one for another use; the
// remaining extensions are the same.
Cert NewSigner(EVP_PKEY* key, const char* cn, X509* ca, EVP_PKEY* caKey, const char* eku) {
  return IssueCert(key, cn, ca, caKey,
                   {{NID_basic_constraints, "critical,CA:FALSE"},
                    {NID_key_usage, "critical,digitalSignature"},
                    {NID_ext_key_usage, eku},
                    {NID_authority_key_identifier, "keyid:always"}});
}

}  // namespace

// The comparison is exact, including case; for an unknown text mode keeps its old value.
bool ParseSignatureMode(const std::string& text, SignatureMode& mode) {
  static const std::pair<const char*, SignatureMode> kModes[] = {
      {"good", SignatureMode::good},         {"untrusted", SignatureMode::untrusted},
      {"tampered", SignatureMode::tampered}, {"nocodesign", SignatureMode::nocodesign},
      {"detached", SignatureMode::detached}, {"none", SignatureMode::none}};
  for (const auto& [name, m] : kModes)
    if (text == name) {
      mode = m;
      return true;
    }
  return false;
}

std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A failed digest gives an empty string, not a partial one.
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    // The high half of the byte comes first and leading zeros stay, so 0x0a becomes "0a" and the
    // whole digest 64 characters.
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

std::string UpdateStatementText(const std::string& file, const std::string& installer, long build,
                                const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::pair<std::string, std::string> lines[] = {{"file", file},
                                                 {"size", std::to_string(installer.size())},
                                                 {"build", std::to_string(build)},
                                                 {"sha256", Sha256Hex(installer)}};
  std::string text = "kalvar-update 1\n";
  for (auto& [key, value] : lines) {
    // All overrides are tried, so the last one for a key wins, and one with an unknown key has no
    // effect. An override of "size" with "5" yields "size=5" whatever the installer's length.
    for (const auto& o : overrides)
      if (o.first == key) value = o.second;
    text += key + "=" + value + "\n";
  }
  return text;
}

// Defined here so that the header needs no OpenSSL types. The null pointers name their release
// function because a unique_ptr with a function pointer as deleter cannot be default-constructed.
struct UpdateSigner::Keys {
  PKey caKey{nullptr, &EVP_PKEY_free}, signerKey{nullptr, &EVP_PKEY_free};
  PKey otherKey{nullptr, &EVP_PKEY_free}, plainKey{nullptr, &EVP_PKEY_free};
  Cert ca{nullptr, &X509_free}, signer{nullptr, &X509_free};
  Cert other{nullptr, &X509_free}, plain{nullptr, &X509_free};
};

UpdateSigner::UpdateSigner() = default;
// Must stand after the definition of Keys, since destroying keys_ needs the complete type.
UpdateSigner::~UpdateSigner() = default;

bool UpdateSigner::Init(const std::string& dir, std::string& error) {
  auto k = std::make_unique<Keys>();
  k->caKey = NewKey();
  k->signerKey = NewKey();
  k->otherKey = NewKey();
  k->plainKey = NewKey();
  // The foreign CA and its key live only until Init returns; just the certificate it signs is
  // kept.
  PKey otherCaKey = NewKey();
  if (!k->caKey || !k->signerKey || !k->otherKey || !k->plainKey || !otherCaKey) {
    error = "key generation failed";
    return false;
  }
  k->ca = NewCA(k->caKey.get(), "Kalvar test update CA");
  Cert otherCa = NewCA(otherCaKey.get(), "Kalvar test foreign CA");
  if (!k->ca || !otherCa) {
    error = "certificate creation failed";
    return false;
  }
  k->signer = NewSigner(k->signerKey.get(), "Kalvar test installer signing", k->ca.get(),
                        k->caKey.get(), "codeSigning");
  // Bears the same name and purpose as the regular signer, so only the issuing CA and the key tell
  // the two apart.
  k->other = NewSigner(k->otherKey.get(), "Kalvar test installer signing", otherCa.get(),
                       otherCaKey.get(), "codeSigning");
  k->plain = NewSigner(k->plainKey.get(), "Kalvar test mail signing", k->ca.get(), k->caKey.get(),
                       "emailProtection");
  if (!k->signer || !k->other || !k->plain) {
    error = "certificate signing failed";
    return false;
  }
  if (!WritePem(dir + "/update-ca.pem", 0644,
                [&](FILE* f) { return PEM_write_X509(f, k->ca.get()); })) {
    error = "cannot write " + dir + "/update-ca.pem";
    return false;
  }
  // Taken over only after every step has succeeded, so a failed Init leaves keys_ as it was.
  keys_ = std::move(k);
  return true;
}

bool UpdateSigner::Sign(const std::string& content, SignatureMode mode, std::string& der,
                        std::string& error) {
  der.clear();
  // Comes before the key check, so this mode succeeds with an empty der even without Init.
  if (mode == SignatureMode::none) return true;
  if (!keys_) {
    error = "no signing keys";
    return false;
  }
  // Good, tampered and detached all use the regular signer. Nothing here alters the content for
  // tampered, so the caller has to pass the differing statement.
  X509* cert = keys_->signer.get();
  EVP_PKEY* key = keys_->signerKey.get();
  if (mode == SignatureMode::untrusted) {
    cert = keys_->other.get();
    key = keys_->otherKey.get();
  } else if (mode == SignatureMode::nocodesign) {
    cert = keys_->plain.get();
    key = keys_->plainKey.get();
  }
  // CMS_BINARY signs the bytes as they are, without converting line ends to CRLF; CMS_DETACHED
  // leaves the content out of the structure.
  const unsigned flags = CMS_BINARY | (mode == SignatureMode::detached ? CMS_DETACHED : 0u);
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // Each step runs only if the one before it gave a result, so after a failure the later pointers
  // are null.
  CMS_ContentInfo* cms = in ? CMS_sign(cert, key, nullptr, in, flags) : nullptr;
  BIO* out = cms ? BIO_new(BIO_s_mem()) : nullptr;
  bool ok = out && i2d_CMS_bio(out, cms) == 1;
  if (ok) {
    char* p = nullptr;
    long n = BIO_get_mem_data(out, &p);
    // The buffer behind p belongs to out, so it is copied before out is freed.
    der.assign(p, static_cast<size_t>(n));
  }
  // These release functions accept null, so success and every failure share the same cleanup.
  BIO_free(out);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  if (!ok) error = "signing failed";
  return ok;
}

bool GenerateCertificates(const std::string& dir, std::string& error) {
  PKey caKey = NewKey(), srvKey = NewKey();
  if (!caKey || !srvKey) {
    error = "key generation failed";
    return false;
  }
  Cert ca = NewCert(caKey.get(), "Kalvar test CA", 3650);
  // Valid for 825 days, against 3650 for the CA.
  Cert srv = NewCert(srvKey.get(), "127.0.0.1", 825);
  if (!ca || !srv) {
    error = "certificate creation failed";
    return false;
  }
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  X509_set_issuer_name(srv.get(), X509_get_subject_name(ca.get()));
  // The order matters: the CA gets its subject key identifier before the server certificate refers
  // to it, and both signatures come last. The chain stops at the first failure. The address is
  // also listed as an IP alternative name, where TLS clients look when they connect to an address.
  bool ok =
      AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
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
         // No cipher and no passphrase are given, so the key is written unencrypted and only the
         // file mode restricts who can read it.
         return PEM_write_PrivateKey(f, srvKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
       });
  // Files written before the failing one stay in the folder.
  if (!ok) error = "cannot write the certificates into " + dir;
  return ok;
}

}  // namespace provider
