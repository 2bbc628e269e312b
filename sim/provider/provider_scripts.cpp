#include "sim/provider/provider_scripts.h"

namespace provider {

ScriptReply ServerTime(const ScriptRequest& req) {
  ScriptReply reply;
  reply.body = HttpDate(req.now) + "\r\n";
  return reply;
}

void AddProviderScripts(ProviderServer& server) { server.AddScript("servertime", ServerTime); }

}  // namespace provider
