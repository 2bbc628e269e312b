#include "services/update_signature.h"

// pem.h first: it declares what cms.h's PEM routines are made with.
#include <openssl/pem.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

// The first error of OpenSSL's queue as text (the queue is emptied).
std::string OpenSslError(const std::string& what) {
  unsigned long e = ERR_get_error();
  std::string text = what;
  if (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

Bio MemoryBio(const std::string& data) {
  return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

Cms ReadSignature(const std::string& signature) {
  Bio in = MemoryBio(signature);
  if (!in) return Cms();
  Cms cms(d2i_CMS_bio(in.get(), nullptr));
  if (cms) return cms;
  ERR_clear_error();
  Bio pem = MemoryBio(signature);
  if (!pem) return Cms();
  return Cms(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
}

}  // namespace

bool VerifyUpdateSignature(const std::string& Data, const std::string& Signature,
                           const std::string& CAFile, std::string& Error) {
  ERR_clear_error();
  if (CAFile.empty()) {
    Error = "no trust anchor for update installers (cDialDef_UpdateCAFile) is configured";
    return false;
  }
  if (Data.size() > kMaxUpdateInstallerBytes || Signature.size() > kMaxUpdateSignatureBytes) {
    Error = "installer or signature too large";
    return false;
  }
  Store store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), CAFile.c_str()) != 1) {
    Error = OpenSslError("cannot load the trust anchor " + CAFile);
    return false;
  }
  // Any purpose for the chain: the signer's own key usage is checked below,
  // where "codeSigning" is asked for (the CMS default would ask for e-mail
  // protection and refuse a code-signing certificate).
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
  Cms cms = ReadSignature(Signature);
  if (!cms) {
    Error = OpenSslError("the signature is no CMS structure");
    return false;
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      CMS_is_detached(cms.get()) != 1) {
    Error = "the signature is no detached signed-data structure";
    return false;
  }
  Bio content = MemoryBio(Data);
  if (!content) {
    Error = OpenSslError("out of memory");
    return false;
  }
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
    Error = OpenSslError("the signature does not verify");
    return false;
  }
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  const int count = signers ? sk_X509_num(signers) : 0;
  bool ok = count > 0;
  for (int i = 0; ok && i < count; ++i) {
    X509* signer = sk_X509_value(signers, i);
    ok = (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) != 0;
  }
  sk_X509_free(signers);
  if (!ok) {
    Error = "the signing certificate is not meant for code signing";
    return false;
  }
  Error.clear();
  return true;
}
