/*
 * Decides whether a downloaded installer may be taken as the provider's newer build.
 * VerifyUpdateSignature loads the configured CA, reads the CMS structure, verifies it and hands
 * its content to ParseUpdateStatement, which accepts one exact spelling. UpdateStatementFits then
 * compares the statement with the download, the requested name and the running build. It checks no
 * signature itself, so its statement must come from a successful VerifyUpdateSignature. OpenSSL's
 * error queue is state shared by the calls of a thread and is emptied before and after use for
 * messages.
 */
#include "services/update_signature.h"

// pem.h first: it declares what cms.h's PEM routines are made with.
#include <openssl/pem.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <memory>
#include <vector>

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
  // ERR_get_error takes the oldest entry, which is nearest to the cause; the rest is dropped so
  // that it cannot turn up in a later message.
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
  // The BIO reads from data without copying it, so the string must outlive it. The cast to int
  // holds because VerifyUpdateSignature limits signatures to 1 MiB first.
  return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

Cms ReadSignature(const std::string& signature) {
  Bio in = MemoryBio(signature);
  if (!in) return Cms();
  Cms cms(d2i_CMS_bio(in.get(), nullptr));
  if (cms) return cms;
  // DER failed, so its errors are dropped and a message will speak of the PEM attempt. That needs
  // a fresh BIO, since the first has been read from.
  ERR_clear_error();
  Bio pem = MemoryBio(signature);
  if (!pem) return Cms();
  return Cms(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
}

// The statement is a few short lines; anything longer is no statement.
constexpr size_t kMaxStatementBytes = 4096;
const char* const kStatementHeader = "kalvar-update 1";

// Folds A-Z alone, independent of the locale; bytes outside ASCII must be equal.
bool AsciiEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <class T>
bool ParseDecimal(const std::string& text, T& value) {
  // The whole text must be a number in T's range: "12x" stops early and fails, as do an empty text
  // and an overflow. "-5" passes for the signed Build but not for Size. "007" passes as 7 and is
  // caught in ParseUpdateStatement, where writing it back gives another text.
  const char* first = text.data();
  const char* last = first + text.size();
  auto r = std::from_chars(first, last, value);
  return first != last && r.ec == std::errc() && r.ptr == last;
}

}  // namespace

// Also the measure for ParseUpdateStatement, so a change here makes statements signed in the
// former shape unacceptable.
std::string UpdateStatementText(const TUpdateStatement& Statement) {
  return std::string(kStatementHeader) + "\nfile=" + Statement.File +
         "\nsize=" + std::to_string(Statement.Size) + "\nbuild=" + std::to_string(Statement.Build) +
         "\nsha256=" + Statement.Sha256 + "\n";
}

std::optional<TUpdateStatement> ParseUpdateStatement(const std::string& Text) {
  if (Text.size() > kMaxStatementBytes) return std::nullopt;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < Text.size()) {
    const size_t end = Text.find('\n', pos);
    if (end == std::string::npos) return std::nullopt;  // every line ends with LF
    lines.push_back(Text.substr(pos, end - pos));
    pos = end + 1;
  }
  static const char* const kKeys[] = {"file=", "size=", "build=", "sha256="};
  if (lines.size() != 5 || lines[0] != kStatementHeader) return std::nullopt;
  std::string values[4];
  for (size_t i = 0; i < 4; ++i) {
    const std::string key = kKeys[i];
    if (lines[i + 1].compare(0, key.size(), key) != 0) return std::nullopt;
    values[i] = lines[i + 1].substr(key.size());
  }
  TUpdateStatement s;
  s.File = values[0];
  s.Sha256 = values[3];
  // The length 4 is given because the NUL among the forbidden characters would otherwise end the
  // string.
  if (s.File.empty() || s.File.find_first_of(std::string("/\\\r\0", 4)) != std::string::npos ||
      !ParseDecimal(values[1], s.Size) || !ParseDecimal(values[2], s.Build) ||
      s.Sha256.size() != 64 || s.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  // One form only: leading zeros, signs and the like make another text.
  if (UpdateStatementText(s) != Text) return std::nullopt;
  return s;
}

std::string UpdateSha256Hex(const std::string& Data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(Data.data(), Data.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

bool UpdateStatementFits(const TUpdateStatement& Statement, const std::string& Installer,
                         const std::string& RemoteFile, int32_t OwnBuild, std::string& Error) {
  // "updates/KalvarSetup.exe" gives "KalvarSetup.exe". Without a separator npos + 1 wraps to 0 and
  // the whole text is the name; after a closing slash it is empty and refused.
  const std::string name = RemoteFile.substr(RemoteFile.find_last_of("/\\") + 1);
  if (name.empty() || !AsciiEqualNoCase(Statement.File, name)) {
    Error = "the signature is for the installer \"" + Statement.File + "\", not for \"" +
            RemoteFile + "\"";
    return false;
  }
  if (Statement.Size != Installer.size()) {
    Error = "the signature is for an installer of " + std::to_string(Statement.Size) +
            " bytes, the download has " + std::to_string(Installer.size());
    return false;
  }
  if (Statement.Sha256 != UpdateSha256Hex(Installer)) {
    Error = "the installer differs from the one signed";
    return false;
  }
  // An equal build is refused too: 42 offered to a running 42 fails, 43 passes.
  if (Statement.Build <= OwnBuild) {
    Error = "the signed installer is build " + std::to_string(Statement.Build) +
            ", not newer than the running build " + std::to_string(OwnBuild);
    return false;
  }
  Error.clear();
  return true;
}

bool VerifyUpdateSignature(const std::string& Signature, const std::string& CAFile,
                           TUpdateStatement& Statement, std::string& Error) {
  ERR_clear_error();
  // A failed check thus leaves no statement from an earlier call behind.
  Statement = TUpdateStatement();
  if (CAFile.empty()) {
    Error = "no trust anchor for update installers (cDialDef_UpdateCAFile) is configured";
    return false;
  }
  if (Signature.size() > kMaxUpdateSignatureBytes) {
    Error = "signature too large";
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
  // A signature over the installer's bytes alone (detached) states nothing
  // about name and build: it is refused like any other foreign form.
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      CMS_is_detached(cms.get()) != 0 ||
      OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data) {
    Error = "the signature is no signed statement";
    return false;
  }
  Bio out(BIO_new(BIO_s_mem()));
  if (!out) {
    Error = OpenSslError("out of memory");
    return false;
  }
  // No certificates are passed in, so the signer's must be inside the structure. The signers asked
  // for below are known once this call has succeeded.
  if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1) {
    Error = OpenSslError("the signature does not verify");
    return false;
  }
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  const int count = signers ? sk_X509_num(signers) : 0;
  bool ok = count > 0;
  for (int i = 0; ok && i < count; ++i) {
    X509* signer = sk_X509_value(signers, i);
    // Without the extension X509_get_extended_key_usage returns all bits set, so the flag must be
    // tested first. One signer that fails refuses the whole signature, and so does having none.
    ok = (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) != 0;
  }
  // Frees the list alone; the certificates in it belong to cms.
  sk_X509_free(signers);
  if (!ok) {
    Error = "the signing certificate is not meant for code signing";
    return false;
  }
  char* p = nullptr;
  const long n = BIO_get_mem_data(out.get(), &p);
  std::optional<TUpdateStatement> statement =
      n > 0 ? ParseUpdateStatement(std::string(p, static_cast<size_t>(n))) : std::nullopt;
  if (!statement) {
    Error = "the signed content is no update statement";
    return false;
  }
  Statement = *statement;
  Error.clear();
  return true;
}
