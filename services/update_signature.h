// The check of a downloaded update installer before it runs.
//
// The provider publishes beside each installer "<installer>.sig": a CMS
// (PKCS#7) SignedData structure in DER (PEM is read as well) that carries a
// short statement about the installer as its signed content:
//
//   kalvar-update 1
//   file=KalvarSetup.exe
//   size=1234567
//   build=42
//   sha256=<64 lower-case hexadecimal digits of the installer's SHA-256>
//
// one LF after each line, in this order and nothing else. The information
// file ("<program>.upi") is not signed, so a signature over the installer's
// bytes alone would let a server, or anybody on the way, offer an older
// signed installer as a new build; the statement binds what the program acts
// on -- name, size, build and content -- to the signature. The signer's
// certificate must be meant for code signing and chain to the provider's own
// CA, which the installation names in "Default.ini" (cDialDef_UpdateCAFile);
// that CA is the only trust anchor: the system's CA store plays no part, so a
// certificate for a web server of any public CA cannot sign an installer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The largest installer and signature the updater reads (download and check).
inline constexpr size_t kMaxUpdateInstallerBytes = 256u << 20;
inline constexpr size_t kMaxUpdateSignatureBytes = 1u << 20;

struct TUpdateStatement {
  std::string File;
  uint64_t Size = 0;
  int32_t Build = 0;
  std::string Sha256;  // lower-case hexadecimal
};

// The statement in its one canonical form.
std::string UpdateStatementText(const TUpdateStatement& Statement);
// The statement of Text; none unless Text is exactly a canonical statement.
std::optional<TUpdateStatement> ParseUpdateStatement(const std::string& Text);
// The SHA-256 of Data in lower-case hexadecimal.
std::string UpdateSha256Hex(const std::string& Data);

// True when Signature is a valid signed statement by a certificate that
// chains to a CA of CAFile (PEM) and that is meant for code signing
// (extended key usage "codeSigning"); Statement is what it states. Otherwise
// false and Error says why (for the log).
bool VerifyUpdateSignature(const std::string& Signature, const std::string& CAFile,
                           TUpdateStatement& Statement, std::string& Error);

// True when the verified Statement speaks of exactly this Installer under the
// name the information file gave (RemoteFile; names compare without regard to
// ASCII case, as the servers look them up) and offers a build newer than
// OwnBuild. Otherwise false and Error says which part does not fit.
bool UpdateStatementFits(const TUpdateStatement& Statement, const std::string& Installer,
                         const std::string& RemoteFile, int32_t OwnBuild, std::string& Error);
