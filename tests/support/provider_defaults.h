// An installation's "Default.ini" that points at the test provider: it trusts
// the provider's certificate and, as a test asks, shares the provider's keys,
// takes its updates and names its address.
#pragma once
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "support/provider_process.h"
#include "support/test_env.h"

namespace kalvar::test {

// The keys the installation and the provider must agree on: the one that
// authenticates the requests and the password of the archives.
inline constexpr char kProviderAuthKey[] = "KalvarTest1";
inline constexpr char kProviderArchivePassword[] = "norlittests2004";

// The provider's arguments Args with those keys added.
inline std::vector<std::string> WithProviderKeys(std::vector<std::string> Args) {
  for (const char* a :
       {"--authkey", kProviderAuthKey, "--archive-password", kProviderArchivePassword})
    Args.push_back(a);
  return Args;
}

// Built up by its calls, e.g.
//   ProviderDefaults().InfoURL(url).Keys().Anmeldung("Provider=1\n").Load(dir, provider);
class ProviderDefaults {
 public:
  // InfoURL of [Anmeldung], and with WithRegURL RegURL at the same address.
  ProviderDefaults& InfoURL(const std::string& URL, bool WithRegURL = false) {
    infoURL_ = URL;
    regURL_ = WithRegURL;
    return *this;
  }
  // The keys above.
  ProviderDefaults& Keys() {
    keys_ = true;
    return *this;
  }
  // The update program "KalvarUpdate", signed by the provider's update CA.
  ProviderDefaults& Update() {
    update_ = true;
    return *this;
  }
  // Further lines of [Konstanten] and [Anmeldung], each ending in "\n", and
  // further sections.
  ProviderDefaults& Konstanten(const std::string& Lines) {
    konstanten_ += Lines;
    return *this;
  }
  ProviderDefaults& Anmeldung(const std::string& Lines) {
    anmeldung_ += Lines;
    return *this;
  }
  ProviderDefaults& More(const std::string& Sections) {
    more_ += Sections;
    return *this;
  }

  std::string Text(const ProviderProcess& Provider) const {
    std::string ini = "[Konstanten]\ncDialDef_CAFile=" + Provider.CaFile() + "\n";
    if (keys_)
      ini += std::string("cDialDef_AuthKey=") + kProviderAuthKey +
             "\ncDialDef_ArchivePassword=" + kProviderArchivePassword + "\n";
    if (update_)
      ini += "cDialDef_UpdateAppName=KalvarUpdate\ncDialDef_UpdateCAFile=" + Provider.Dir() +
             "/update-ca.pem\n";
    ini += konstanten_;
    std::string login = anmeldung_;
    if (!infoURL_.empty()) login += "InfoURL=" + infoURL_ + "\n";
    if (regURL_) login += "RegURL=" + infoURL_ + "\n";
    if (!login.empty()) ini += "[Anmeldung]\n" + login;
    return ini + more_;
  }
  // Writes it as the program folder's "Default.ini" and loads it.
  void Load(const std::string& ProgramDir, const ProviderProcess& Provider) const {
    LoadDialerDefs(WriteFile(ProgramDir + "Default.ini", Text(Provider)));
  }

 private:
  std::string infoURL_;
  bool regURL_ = false;
  bool keys_ = false;
  bool update_ = false;
  std::string konstanten_, anmeldung_, more_;
};

}  // namespace kalvar::test
