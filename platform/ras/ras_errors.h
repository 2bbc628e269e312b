// The system's texts of the dial-up networking error codes (600 and up), as
// RasGetErrorString gives them.
#pragma once
#include "platform/win_types.h"

// The text of a code, or null when the system has none for it.
const char* RasErrorText(DWORD code);
