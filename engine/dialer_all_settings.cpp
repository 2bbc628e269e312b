/*
 * Creates three settings objects once and refills the same objects on each Reload, so pointers
 * from the accessors stay valid for the bundle's life.
 */
#include "engine/dialer_all_settings.h"

#include "foundation/path_help.h"

TAllSettings::TAllSettings()
    : FCommonSettings(std::make_unique<TDialerCommonSettings>()),
      FInternalSettings(std::make_unique<TDialerInternalSettings>()),
      FDefaultIni(std::make_unique<TDefaultIni>()) {
  Reload();
}

TAllSettings::~TAllSettings() {
  // Freed in the order they were created.
  FCommonSettings.reset();
  // Left to themselves, the members would be destroyed in reverse order of declaration.
  FInternalSettings.reset();
  FDefaultIni.reset();
}

void TAllSettings::Reload() {
  FCommonSettings->Load();
  FInternalSettings->Load();
  FDefaultIni->LoadFromFile(GetProgramFileName("Default.ini"));
}
