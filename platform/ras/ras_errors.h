// The system's texts of the dial-up networking error codes (600 and up), as
// RasGetErrorString gives them.
#pragma once
#include "platform/win_types.h"

// The text of a code, or null when the system has none for it.
const char* RasErrorText(DWORD code);

// The system's message for a Windows error code below the dial-up range, as
// a German Windows gives it (FormatMessage): dial-up networking reports some
// of these besides its own (5 for a rejected login on Windows NT 4, 31 for a
// device that failed), and they keep their Windows meaning here. Null for a
// code the table does not hold.
const char* SystemErrorText(DWORD code);
