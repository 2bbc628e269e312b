// The bundle of settings that several services load in one call: the common
// settings, the internal settings and the parsed "Default.ini".
#pragma once
#include <memory>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_settings.h"

class TAllSettings {
 public:
  // Creates the three objects and loads them (Reload).
  TAllSettings();
  ~TAllSettings();
  TAllSettings(const TAllSettings&) = delete;
  TAllSettings& operator=(const TAllSettings&) = delete;

  // The common and the internal settings from the registry, then "Default.ini"
  // of the program folder.
  void Reload();

  TDialerCommonSettings* CommonSettings() const { return FCommonSettings.get(); }
  TDialerInternalSettings* InternalSettings() const { return FInternalSettings.get(); }
  TDefaultIni* DefaultIni() const { return FDefaultIni.get(); }

 private:
  std::unique_ptr<TDialerCommonSettings> FCommonSettings;
  std::unique_ptr<TDialerInternalSettings> FInternalSettings;
  std::unique_ptr<TDefaultIni> FDefaultIni;
};
