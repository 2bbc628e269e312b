// kalvar-demo-seed: puts a ready-to-dial set-up into the registry store, as
// the system configuration and sign-up wizards would leave it, so that the
// program passes its start-up checks and dials at once. The run command seeds
// its demo store with it; tests use it for a program that is set up.
//
// It goes through the program's own settings classes, so every value is stored
// exactly as the program reads it. The installation constants (base key,
// password key) come from "Default.ini" of the program folder
// (KALVAR_PROGRAM_DIR); the device is looked up in the dial-up networking
// service's catalogue, so that service must be reachable.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/path_help.h"
#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_con.h"
#include "platform/text_util.h"
#include "platform/tool_options.h"
#include "platform/ui/ui.h"

namespace {

const char* const kUsage = R"(Usage: kalvar-demo-seed [options]

Stores an access account, the connection kind with its device, the outside
line (none), the country, a passed dial test and the dial at start in the
registry store ($KALVAR_REGISTRY), unless the store holds an account already:
then nothing is changed. Reads "Default.ini" of the program folder
($KALVAR_PROGRAM_DIR) and needs the dial-up networking service.

Options:
  --kind isdn|modem|dsl   the connection kind (default isdn)
  --user NAME             the account (default demo)
  --password PW           its password (default geheim)
  --password-file FILE    read the password from the first line of FILE
  --tariff ID             its tariff id (default by kind: ISDN-Flat,
                          Modem-Minute, DSL-Flat)
  --land NAME             the country, a name of [Länderkennungen]
                          (default Deutschland)
  --iso CODE              its ISO code (default DE)
  --device NAME           the device (default: the first of the kind's type)
  --query                 change nothing: only say whether the store holds
                          an account (exit status 3 when it holds none)
  --help                  this text

Prints one line of what it did and then "kind=isdn", "kind=modem" or
"kind=dsl": the connection kind the store holds now. Exit status 0 when
seeded or kept, 1 on an error, 2 for a wrong command line, 3 when --query
finds no account.
)";

struct Kind {
  const char* name;  // option value and the printed kind
  TDialerMode mode;
  const char* tariff;   // the demo provider's product of that kind
  const char* rasType;  // device type in the dial-up networking catalogue
};

const Kind kKinds[] = {
    {"isdn", dmISDN, "ISDN-Flat", "isdn"},
    {"modem", dmAnalog, "Modem-Minute", "modem"},
    {"dsl", dmDSL, "DSL-Flat", "pppoe"},
};

const Kind* FindKind(const std::string& name) {
  for (const Kind& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

const Kind* KindOfMode(int mode) {
  for (const Kind& k : kKinds)
    if (k.mode == mode) return &k;
  return nullptr;
}

struct Options {
  const Kind* kind = &kKinds[0];
  std::string user = "demo";
  std::string password = "geheim";
  std::string tariff;  // empty: the kind's
  std::string land = "Deutschland";
  std::string iso = "DE";
  std::string device;  // empty: the first of the kind's type
  bool query = false;  // only say what the store holds
};

// Boxes of the engine go to the terminal; each counts as closed.
class ConsoleUI : public UserInterface {
 public:
  int MessageBox(HWND, const std::string& text, const std::string&, UINT flags) override {
    std::fprintf(stderr, "kalvar-demo-seed: %s\n", text.c_str());
    return ClosedAnswer(flags);
  }
  bool InputQuery(const std::string&, const std::string&, std::string&, bool) override {
    return false;
  }
  void ShowHelp(int) override {}
};

bool ReadFirstLine(const std::string& file, std::string& line) {
  std::ifstream in(file);
  if (!in) return false;
  std::getline(in, line);
  line = TrimWhitespace(line);
  return true;
}

// 0 when parsed, 2 for a wrong command line, -1 for --help, -2 for --version.
int ParseArguments(int argc, char** argv, Options& opts) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return -1;
    if (a == "--version") return -2;
    if (a == "--query") {
      opts.query = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kalvar-demo-seed: %s needs a value\n%s", a.c_str(), kUsage);
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--kind") {
      opts.kind = FindKind(v);
      if (!opts.kind) {
        std::fprintf(stderr, "kalvar-demo-seed: unknown kind %s (isdn, modem or dsl)\n", v.c_str());
        return 2;
      }
    } else if (a == "--user") {
      opts.user = v;
    } else if (a == "--password") {
      opts.password = v;
    } else if (a == "--password-file") {
      if (!ReadFirstLine(v, opts.password)) {
        std::fprintf(stderr, "kalvar-demo-seed: cannot read %s\n", v.c_str());
        return 2;
      }
    } else if (a == "--tariff") {
      opts.tariff = v;
    } else if (a == "--land") {
      opts.land = v;
    } else if (a == "--iso") {
      opts.iso = v;
    } else if (a == "--device") {
      opts.device = v;
    } else {
      std::fprintf(stderr, "kalvar-demo-seed: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (opts.user.empty() || opts.password.empty() || opts.land.empty() || opts.iso.empty()) {
    std::fprintf(stderr, "kalvar-demo-seed: user, password, land and iso must not be empty\n");
    return 2;
  }
  if (opts.tariff.empty()) opts.tariff = opts.kind->tariff;
  return 0;
}

// The first device of the catalogue with the kind's type.
bool FindDevice(const Kind& kind, std::string& name, std::string& error) {
  TMagRasCon con;
  DWORD rc = con.GetDeviceList();
  if (rc != 0) {
    error = "cannot read the device list (RAS error " + std::to_string(rc) + ")";
    return false;
  }
  const auto names = con.DeviceNameList();
  const auto types = con.DeviceTypeList();
  for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
    if (types[i] == kind.rasType) {
      name = names[i];
      return true;
    }
  }
  error =
      std::string("no device of type \"") + kind.rasType + "\" in the dial-up networking service";
  return false;
}

// The connector and its device for the kind, chosen and stored as the device
// options dialog stores them; true when the controller then counts as
// configured.
bool StoreConnector(const Options& opts, std::string& device, std::string& error) {
  Log_TLogObject log(false);
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  try {
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
  } catch (const std::exception&) {
    error = "dial-up networking is not available (is kalvar-rasd reachable?)";
    return false;
  }
  device = opts.device;
  if (device.empty() && !FindDevice(*opts.kind, device, error)) return false;
  auto* ras = dynamic_cast<DialCon_TRASConnector*>(ctrl->Connector);
  if (!ras) {
    error = "the chosen connector is not the dial-up networking connector";
    return false;
  }
  switch (opts.kind->mode) {
    case dmISDN:
      // One adapter with two B channels serves both channels.
      ras->ISDN1Device = ras->ISDN2Device = device;
      break;
    case dmAnalog: ras->ModemDevice = device; break;
    case dmDSL: ras->DSLDevice = device; break;
  }
  ras->SaveSettings();
  ctrl->SaveActualConnector();
  bool configured = false;
  try {
    configured = ctrl->IsConfigured();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (!configured) error = "the device \"" + device + "\" is not in the dial-up networking service";
  return configured;
}

int Seed(const Options& opts) {
  const std::string base = cDialDef_BasicPath();
  GlobalDialerMode = opts.kind->mode;
  std::string device, error;
  if (!StoreConnector(opts, device, error)) {
    std::fprintf(stderr, "kalvar-demo-seed: %s\n", error.c_str());
    return 1;
  }
  // An empty outside line is stored as "set"; DSL has none.
  DialerGlobalModeSettings.SetAmtziffer(opts.kind->mode, "");

  TDialerInternalSettings internal;
  internal.Load();
  internal.DialTestOk = true;
  internal.GlobalDialerMode = opts.kind->mode;
  internal.Save();

  TDialerCommonSettings common;
  common.Load();
  common.Land = opts.land;
  common.LandISOCode = opts.iso;
  common.AutoDialOnStart = true;
  // Empty, so that the program takes the start page of "Default.ini".
  common.StartURL.clear();
  common.Save();

  // The account last: a store with an account counts as seeded.
  RASDef_TRASUserList users;
  auto user = std::make_unique<RASDef_TRASUser>();
  user->ID = opts.user;
  user->Passwd = opts.password;
  user->TarifID = opts.tariff;
  users.Add(std::move(user));
  users.SaveUsers(base);
  RASDef_TRASUserList::SaveLastUser(base, opts.user);

  std::printf("seeded: account %s (tariff %s), %s on device \"%s\", country %s (%s)\n",
              opts.user.c_str(), opts.tariff.c_str(),
              GetConnectionTypeName(opts.kind->mode).c_str(), device.c_str(), opts.land.c_str(),
              opts.iso.c_str());
  std::printf("kind=%s\n", opts.kind->name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  int rc = ParseArguments(argc, argv, opts);
  if (rc == -1) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (rc == -2) {
    std::printf("kalvar-demo-seed %s\n", ToolVersion());
    return 0;
  }
  if (rc != 0) return rc;

  InitDialerDefs();
  if (!DefaultIniHasConstants()) {
    std::fprintf(stderr, "kalvar-demo-seed: no [Konstanten] in %s\n",
                 GetProgramFileName("Default.ini").c_str());
    return 1;
  }
  try {
    RASDef_TRASUserList users;
    users.LoadUsers(cDialDef_BasicPath());
    if (users.Count() > 0) {
      TDialerInternalSettings internal;
      internal.Load();
      std::string last;
      RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
      const Kind* kind = KindOfMode(internal.GlobalDialerMode);
      std::printf("kept: the store holds %d account(s) already (last user %s)\n", users.Count(),
                  last.empty() ? "none" : last.c_str());
      std::printf("kind=%s\n", kind ? kind->name : "unknown");
      return 0;
    }
    if (opts.query) {
      std::printf("empty: the store holds no account\n");
      return 3;
    }
    SetMainThread();
    static ConsoleUI ui;
    SetUI(&ui);
    return Seed(opts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvar-demo-seed: %s\n", e.what());
    return 1;
  }
}
