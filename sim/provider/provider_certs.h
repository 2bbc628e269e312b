// The test CA and the server certificate of the local provider server.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace provider {

// Writes a new CA ("ca.pem"), and a server certificate for 127.0.0.1 and
// localhost signed by it ("server.pem", key "server.key", mode 0600), into dir.
bool GenerateCertificates(const std::string& dir, std::string& error);

// How the installers of the update folder are signed (setting
// "update-signature"). The signature is a CMS SignedData structure (DER) that
// carries a statement of the installer's name, size, build and SHA-256 as its
// content (UpdateStatementText). good -- by a code-signing certificate of the
// provider's update CA; untrusted -- by a code-signing certificate of another
// CA; tampered -- good, but stating the digest of bytes that differ from the
// installer's; nocodesign -- by a certificate of the update CA that is not
// meant for code signing; detached -- good, but the old form: a detached
// signature over the installer's bytes alone, stating nothing; none -- no
// signature is served.
enum class SignatureMode { good, untrusted, tampered, nocodesign, detached, none };
bool ParseSignatureMode(const std::string& text, SignatureMode& mode);

// The statement the updater checks: "kalvar-update 1", then "file=",
// "size=", "build=" and "sha256=" (lower-case hexadecimal) lines, each ended
// by LF. Overrides replace the value of a line by its key (a fault for tests).
std::string UpdateStatementText(const std::string& file, const std::string& installer, long build,
                                const std::vector<std::pair<std::string, std::string>>& overrides);
// The SHA-256 of data in lower-case hexadecimal.
std::string Sha256Hex(const std::string& data);

// The update CA and its signing certificates, made anew at every start. The
// CA's certificate is written as "update-ca.pem" into the server's folder,
// the file a program's "Default.ini" names as its trust anchor for updates
// (cDialDef_UpdateCAFile); the keys stay in memory.
class UpdateSigner {
 public:
  UpdateSigner();
  ~UpdateSigner();
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  bool Init(const std::string& dir, std::string& error);
  // A CMS signature (DER) of content as the mode says: content inside it, or
  // beside it for detached; empty for none.
  bool Sign(const std::string& content, SignatureMode mode, std::string& der, std::string& error);

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
};

}  // namespace provider
