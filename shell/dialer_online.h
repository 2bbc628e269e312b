// The provider services' online handler as the dialer object uses it.
#pragma once
#include <memory>

#include "platform/win_types.h"

class Log_TLogObject;
class RASDef_TRASUser;
class TDialBas_OnlineHandler;

// Raises when the handler cannot work (no HTTP library).
std::unique_ptr<TDialBas_OnlineHandler> MakeOnlineHandler(HWND CommandWindow, HWND StatusWindow,
                                                          Log_TLogObject* Log,
                                                          RASDef_TRASUser* User);
