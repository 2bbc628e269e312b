// The program entry's single-instance guard: the first Kalvar of a user holds
// the semaphore "KalvarSemaphore"; a second start hands over to it and ends.
#pragma once

#include "foundation/dialer_msgs.h"
#include "platform/win_types.h"

inline constexpr char KalvarSemaphoreName[] = "KalvarSemaphore";
// The application's title.
inline constexpr char KalvarApplicationTitle[] = "Norlit Kalvar";

// Creates the semaphore and keeps it open for the life of the process. When
// it existed already, closes it again, posts WM_DIALER_SHOWINSTANCE (0, 0) to
// the window of class "TKV_HiddenMainForm" when there is one, and returns
// false: this process ends without any form. True when this process runs the
// program, also when no semaphore could be created.
bool KalvarClaimInstance();
