// The splash screen of the watch mode: its caption and the logo beside the
// program.
#pragma once
#include <string>

std::string KVSplashScreenCaption();
// "Logo_klein.bmp" in the program folder.
std::string KVSplashScreenLogoFile();
