// The peers of the sign-up wizard's tests: the provider server with the
// account demo/geheim and one prepared session, a dial-up service whose number
// 0222 answers (0111 is busy), a program folder whose "Default.ini" points at
// both, and a controller with a modem.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/reg_hdl.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace kalvar::test {

constexpr char kAnmeldeSession[] = "0123456789abcdef0123456789abcdef";

// The program folder stays the same for the whole test process (the program
// keeps its folder once asked); each test empties it.
inline const std::string& AnmeldeProgramDir() {
  static const std::string dir = MakeDialProgramFolder();
  return dir;
}

class AnmeldePeers {
 public:
  bool Start() {
    SetMainThread();
    EmptyFolder(AnmeldeProgramDir(), {"libHooklib.so"});
    SetUI(&ui);
    if (!rasd.Start("[devices]\nStandardmodem=modem\n"
                    "[accounts]\nservice=servicepw\n"
                    "[default]\nanswer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\n"
                    "auth=accounts\n[number 0111*]\nresult=busy\n"))
      return false;
    provider = std::make_unique<ProviderProcess>(
        WithProviderKeys({"--base", "/kalvar/", "--account", "demo geheim ISDN-Flat", "--session",
                          std::string(kAnmeldeSession) + " demo geheim"}));
    ProviderDefaults()
        .InfoURL(provider->HttpsUrl("/kalvar/"), true)
        .Keys()
        .Konstanten("cDialDef_PasswordKey=Xq7!kz\n")
        .Anmeldung("Provider=1\nNeukunde=0\nUserID=service\nPasswort=servicepw\n")
        .More(
            "[Länderkennungen]\nDeutschland=D\n[Einwahlnummern]\nD_1=0222\n"
            "[Felder]\nprovider=Norlit\n")
        .Load(Dir(), *provider);
    TRegistry().DeleteKey(cDialDef_BasicPath());
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    TDialerCommonSettings common;
    common.Load();
    common.Land = "Deutschland";
    common.LandISOCode = "DE";
    common.Save();
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    return true;
  }
  void Stop() {
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    provider.reset();
    SetUI(nullptr);
    HttpDebugEnabled = false;
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  static const std::string& Dir() { return AnmeldeProgramDir(); }

  static void StoreSession(const std::string& id) {
    // The installation's framed form, which is the only one that loads.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(cDialDef_BasicPath() + "\\internal", true));
    reg.WriteString("SessionID", cDialDef_OrgSetupName() + id + ".exe");
  }
  static std::string StoredSession() {
    TDialerInternalSettings internal;
    internal.Load();
    return internal.SessionID;
  }
  std::vector<RecordedRequest> RequestsTo(const std::string& name) const {
    return provider->Requests("/kalvar/" + name);
  }
  static std::vector<std::unique_ptr<RASDef_TRASUser>> StoredUsers() {
    RASDef_TRASUserList list;
    list.LoadUsers(cDialDef_BasicPath());
    std::vector<std::unique_ptr<RASDef_TRASUser>> out;
    for (int i = 0; i < list.Count(); ++i) {
      auto u = std::make_unique<RASDef_TRASUser>();
      u->Assign(list.Items(i));
      out.push_back(std::move(u));
    }
    return out;
  }
  // The dump files of the exchange: each readable by the user only, none
  // holding the password.
  static void ExpectSafeDumps(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      SCOPED_TRACE(n);
      struct stat st {};
      ASSERT_EQ(stat((Dir() + n).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(ReadFile(Dir() + n).find("geheim"), std::string::npos);
    }
  }

  ScriptedUI ui;
  CaptureLog log;
  RasdProcess rasd;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
};

}  // namespace kalvar::test
