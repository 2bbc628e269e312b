// The provider's scripts that the local server plays.
#pragma once
#include "sim/provider/provider_server.h"

namespace provider {

// "servertime": the server's clock as an HTTP date, the first line of the body.
ScriptReply ServerTime(const ScriptRequest& req);

void AddProviderScripts(ProviderServer& server);

}  // namespace provider
