// The check of a downloaded update installer before it runs. The provider
// publishes beside each installer a detached signature: a CMS (PKCS#7)
// SignedData structure over the installer's exact bytes, without the content,
// in DER (PEM is read as well), made with a code-signing certificate that the
// provider's own CA issued. The installation names that CA in "Default.ini"
// (cDialDef_UpdateCAFile); it is the only trust anchor: the system's CA store
// plays no part, so a certificate for a web server of any public CA cannot
// sign an installer.
#pragma once
#include <cstddef>
#include <string>

// The largest installer and signature the updater reads (download and check).
inline constexpr size_t kMaxUpdateInstallerBytes = 256u << 20;
inline constexpr size_t kMaxUpdateSignatureBytes = 1u << 20;

// True when Signature is a valid detached signature of exactly Data by a
// certificate that chains to a CA of CAFile (PEM) and that is meant for code
// signing (extended key usage "codeSigning"). Otherwise false and Error says
// why (for the log).
bool VerifyUpdateSignature(const std::string& Data, const std::string& Signature,
                           const std::string& CAFile, std::string& Error);
