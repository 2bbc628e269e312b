// The local provider server: the provider's scripts and documents below each
// configured base path, on 127.0.0.1 only, over http and https. Every request
// is recorded (one JSON object per line in "requests.jsonl" of its folder; a
// multipart form's fields under "parts" as [name, file name, type, content]) and
// fault rules bend the replies. Control requests below "/_control/" are not
// recorded: POST fault (body: a fault rule), POST clear (drops all rules),
// GET ping.
#pragma once
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/provider/provider_options.h"

namespace provider {

// What a script sees of a request.
struct ScriptRequest {
  const httplib::Request& req;
  std::string base;       // the base path it came in under ("/a/")
  std::string name;       // the path below the base ("servertime")
  std::string rawQuery;   // after the first '?', exactly as sent
  std::string signature;  // "none", "valid" or "invalid" (see CheckSignature)
  time_t now;             // the server's clock (with any skew of the fault rule)
  bool secure = false;    // came in over https
};

struct ScriptReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using Script = std::function<ScriptReply(const ScriptRequest&)>;

// The "auth" value of a signed request target: the query before the final
// "&auth=" with every '&' and '=' removed, followed by the key, MD5, Base64,
// first eight characters. "none" when the target carries no "&auth=".
std::string CheckSignature(const std::string& target, const std::string& key);

// RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") and back; -1 when unreadable.
std::string HttpDate(time_t t);
time_t ParseHttpDate(const std::string& text);

class ProviderServer {
 public:
  explicit ProviderServer(ProviderOptions opts);
  ~ProviderServer();

  void AddScript(const std::string& name, Script script);
  // Certificates, sockets, the "ports" file (http=, https=, ca= lines).
  bool Start(std::string& error);
  // Serves until Stop (from another thread).
  void Run();
  void Stop();

 private:
  struct Body;
  void Handle(const httplib::Request& req, httplib::Response& res, bool secure);
  void HandleControl(const httplib::Request& req, httplib::Response& res);
  void Record(const httplib::Request& req, bool secure, const std::string& signature);
  bool TakeRule(const std::string& path, FaultRule& rule);
  bool Wait(int ms);
  void Configure(httplib::Server& svr, bool secure);
  void SendBody(httplib::Response& res, std::shared_ptr<Body> body, const std::string& type,
                const FaultRule& rule);

  ProviderOptions opts_;
  std::map<std::string, Script> scripts_;
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<httplib::Server> https_;
  std::vector<std::thread> threads_;
  std::mutex mu_;  // rules, record file, sequence
  std::vector<FaultRule> rules_;
  FILE* record_ = nullptr;
  long seq_ = 0;
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

}  // namespace provider
