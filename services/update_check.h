// The update check of the after-connect chain: asks the update servers for a
// newer build, offers it in the update dialog, downloads, verifies and starts
// the installer. Runs on the main thread (it shows forms).
#pragma once
#include <cstdint>

class TOnlineJobContext;

// The chain's code: 0 nothing further, 2 the user asked to repeat the check,
// 7 an installer was started (the program must end).
int32_t CheckForProgramUpdate(TOnlineJobContext& Ctx);
