// The test CA and the server certificate of the local provider server.
#pragma once
#include <memory>
#include <string>

namespace provider {

// Writes a new CA ("ca.pem"), and a server certificate for 127.0.0.1 and
// localhost signed by it ("server.pem", key "server.key", mode 0600), into dir.
bool GenerateCertificates(const std::string& dir, std::string& error);

// How the installers of the update folder are signed (setting
// "update-signature"): good -- by a code-signing certificate of the
// provider's update CA; untrusted -- by a code-signing certificate of another
// CA; tampered -- good, but over bytes that differ from the installer's;
// nocodesign -- by a certificate of the update CA that is not meant for code
// signing; none -- no signature is served.
enum class SignatureMode { good, untrusted, tampered, nocodesign, none };
bool ParseSignatureMode(const std::string& text, SignatureMode& mode);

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
  // A detached CMS signature (DER) of data as the mode says; empty for none.
  bool Sign(const std::string& data, SignatureMode mode, std::string& der, std::string& error);

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
};

}  // namespace provider
