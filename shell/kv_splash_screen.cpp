/*
 * Supplies a fixed caption and a logo path resolved through GetProgramFileName.
 */
#include "shell/kv_splash_screen.h"

#include "foundation/path_help.h"

std::string KVSplashScreenCaption() { return "Norlit Kalvar"; }
std::string KVSplashScreenLogoFile() { return GetProgramFileName("Logo_klein.bmp"); }
