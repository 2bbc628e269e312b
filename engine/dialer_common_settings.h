// The user's general choices, kept under the registry key "common": the start
// page, dialing at program start, the idle disconnect, the dial attempts, the
// FAQ update, the autodial question, the country and the autostart programs.
#pragma once
#include <cstdint>
#include <string>

#include "engine/dialer_settings.h"

class TDialerCommonSettings {
 public:
  TDialerCommonSettings();
  TDialerCommonSettings(const TDialerCommonSettings&) = delete;
  TDialerCommonSettings& operator=(const TDialerCommonSettings&) = delete;

  std::string StartURL;     // the provider's start address unless stored
  std::string Land;         // a name of [Länderkennungen] of "Default.ini"
  std::string LandISOCode;  // that country's ISO code
  bool FAQAutoUpdate = true;
  bool AutoDialOnStart = false;
  bool MinAfterDial = false;
  bool AutoBrowserStart = true;
  int32_t IdleDisconnect = 86400;  // seconds
  int32_t IdleLevel = 500;         // bytes per minute
  int32_t DialAttempts = 10;
  TKV_AutoStartEntryList AutoStart;
  // A load of a missing value gives true; a fresh object holds false.
  bool AskUserBeforeAutodial = false;

  void Load();
  void Save();
};
