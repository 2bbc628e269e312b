/*
 * Moves the user's general choices between the registry and the fields of one object. Load reads
 * each value by its full path and passes a default for a missing one, while Save opens the key
 * once and writes the whole set. The two must name the same values, so a new field belongs in
 * both.
 */
#include "engine/dialer_common_settings.h"

#include "foundation/reg_hdl.h"
#include "foundation/text_db_client.h"
#include "platform/registry/registry.h"

namespace {

TTextDBLookup GetText(91);

// The provider's start address, an installation text.
std::string DefaultStartURL() { return GetText(232); }

std::string CommonValue(const std::string& name) { return SettingsKeyPath("common") + "\\" + name; }

}  // namespace

TDialerCommonSettings::TDialerCommonSettings() : StartURL(DefaultStartURL()) {}

void TDialerCommonSettings::Load() {
  const HKEY cu = HKEY_CURRENT_USER;
  StartURL = RegReadString(cu, CommonValue("StartURL"), DefaultStartURL());
  Land = RegReadString(cu, CommonValue("Land"), "");
  LandISOCode = RegReadString(cu, CommonValue("LandISOCode"), "");
  FAQAutoUpdate = RegReadBool(cu, CommonValue("FAQAutoUpdate"), true);
  AutoDialOnStart = RegReadBool(cu, CommonValue("AutoDialOnStart"), false);
  MinAfterDial = RegReadBool(cu, CommonValue("MinAfterDial"), false);
  AutoBrowserStart = RegReadBool(cu, CommonValue("AutoBrowserStart"), true);
  // These three defaults repeat the initial values in the class; change them together, or a fresh
  // object and a load from an empty key will differ.
  IdleDisconnect = RegReadInteger(cu, CommonValue("IdleDisconnect"), 86400);
  IdleLevel = RegReadInteger(cu, CommonValue("IdleLevel"), 500);
  DialAttempts = RegReadInteger(cu, CommonValue("DialAttempts"), 10);
  AskUserBeforeAutodial = RegReadBool(cu, CommonValue("AskUserBeforeAutodial"), true);
  AutoStart.LoadFromRegistry(SettingsKeyPath("common") + "\\autostart");
}

void TDialerCommonSettings::Save() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  // If the key cannot be opened, nothing is written, the autostart list included.
  if (!reg.OpenKey(SettingsKeyPath("common"), true)) return;
  reg.WriteString("StartURL", StartURL);
  reg.WriteString("Land", Land);
  reg.WriteString("LandISOCode", LandISOCode);
  reg.WriteBool("AutoDialOnStart", AutoDialOnStart);
  reg.WriteBool("AutoBrowserStart", AutoBrowserStart);
  reg.WriteBool("MinAfterDial", MinAfterDial);
  reg.WriteInteger("IdleDisconnect", IdleDisconnect);
  reg.WriteInteger("IdleLevel", IdleLevel);
  reg.WriteInteger("DialAttempts", DialAttempts);
  reg.WriteBool("FAQAutoUpdate", FAQAutoUpdate);
  // Key names ignore case: this is the key that Load reads as "autostart".
  AutoStart.SaveToRegistry(SettingsKeyPath("common") + "\\AutoStart");
  // The autostart list was saved by its own path, so reg is still open on "common" here.
  reg.WriteBool("AskUserBeforeAutodial", AskUserBeforeAutodial);
  reg.CloseKey();
}
