/*
 * Serves the provider's scripts and documents over HTTP and HTTPS on the local machine. Start
 * opens the request record, binds the ports and writes them to a file; Run, which needs a
 * successful Start, then serves until Stop. Each request ends up in Handle, which records it,
 * takes at most one fault rule, builds the reply, bends it by that rule and leaves the body to
 * SendBody. Requests run on pool threads: mu_ guards the rules and the record, and stopMu_ with
 * stopCv_ lets Stop cut waits short. The options and the script table are read without a lock, so
 * they must not change while serving.
 */
#include "sim/provider/provider_server.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "sim/provider/provider_certs.h"

namespace provider {

namespace {

// Largest piece of a body sent at once when no trickle rule applies.
constexpr size_t kChunk = 64 * 1024;

std::string JsonString(const std::string& s) {
  // Bytes from 0x80 up are written as \u0080..\u00ff, so a record keeps every
  // body byte exactly, whatever its encoding.
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Writes beside the target and renames at the end, so a reader sees the old file or the complete
// new one, not a part. The inner block closes the stream before the rename.
bool WriteFileAtomic(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Uses its own name tables rather than strftime, whose day and month names follow the locale.
// gmtime_r fills a local struct, which matters because several threads call this. 784111777 gives
// Sun, 06 Nov 1994 08:49:37 GMT.
std::string HttpDate(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// Reads up to the seconds and ignores the rest, so the time is taken as UTC whatever zone follows.
// Gives -1 for text that does not fit.
time_t ParseHttpDate(const std::string& text) {
  struct tm tm;
  // strptime sets just the fields it reads; the others must not hold leftovers when timegm uses
  // them.
  std::memset(&tm, 0, sizeof tm);
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  if (!end) return -1;
  return timegm(&tm);
}

// Signs the query text before the last &auth= and compares it with what follows. For
// ?u=1&v=2&auth=... the signed text is u1v2 plus the key; the first eight Base64 characters of its
// MD5 are the expected value. Gives "none" without a query or an auth, else "valid" or "invalid".
std::string CheckSignature(const std::string& target, const std::string& key) {
  size_t q = target.find('?');
  size_t auth = target.rfind("&auth=");
  // An auth before the '?' must be ruled out, or the length computed below would wrap around. An
  // auth that is the first parameter has no '&' before it and counts as none.
  if (q == std::string::npos || auth == std::string::npos || auth < q) return "none";
  std::string signedPart = target.substr(q + 1, auth - q - 1);
  std::string given = target.substr(auth + 6);
  std::string text;
  for (char c : signedPart)
    if (c != '&' && c != '=') text += c;
  text += key;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_Digest(text.data(), text.size(), md, &mdLen, EVP_md5(), nullptr);
  // An MD5 of 16 bytes encodes to 24 characters and a null, which fits.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, md, static_cast<int>(mdLen));
  std::string expected(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
  // The target is compared as it was sent, not URL-decoded, so a '+' or '/' in the signature must
  // arrive unescaped.
  return given == expected.substr(0, 8) ? "valid" : "invalid";
}

// A reply body: text in memory or a file read piece by piece.
struct ProviderServer::Body {
  std::string text;
  // When empty, the body comes from text.
  std::string file;
  size_t size = 0;
  // Stays open between the calls that fetch the pieces.
  std::ifstream in;
  // Set once the wait at the middle has begun, so it happens one time per reply.
  bool stalled = false;
};

// The rules are a copy because their counts run down and control requests add and clear them.
// opts_ must be declared before rules_, since members are set up in that order.
ProviderServer::ProviderServer(ProviderOptions opts)
    : opts_(std::move(opts)), rules_(opts_.faults) {}

// Stop comes first so that the listeners return and the joins can end. The record is closed last
// because requests still running write to it.
ProviderServer::~ProviderServer() {
  Stop();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  if (record_) std::fclose(record_);
}

void ProviderServer::AddScript(const std::string& name, Script script) {
  scripts_[name] = std::move(script);
}

// True when the full time has passed, false when the server is stopping. The test on stopping_
// also covers a Stop that came before the wait began, and wake-ups without cause.
bool ProviderServer::Wait(int ms) {
  std::unique_lock<std::mutex> lock(stopMu_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// The flag is set under the lock so that a Wait between its test and its sleep cannot miss the
// notice. The listeners are tested because https_ stays null when https is off, and both are null
// before Start.
void ProviderServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (http_) http_->stop();
  if (https_) https_->stop();
}

// Gives the first rule that matches and has uses left, and takes one use off it. With count=1 the
// first request brings it to 0 and the next one passes on to later rules; -1 is not counted down.
// The caller gets a copy, which it can use after the lock is released.
bool ProviderServer::TakeRule(const std::string& path, FaultRule& rule) {
  std::lock_guard<std::mutex> lock(mu_);
  for (FaultRule& r : rules_) {
    if (r.count == 0) continue;
    if (!r.match.empty() && path.find(r.match) == std::string::npos) continue;
    if (r.count > 0) --r.count;
    rule = r;
    return true;
  }
  return false;
}

void ProviderServer::Record(const httplib::Request& req, bool secure,
                            const std::string& signature) {
  std::string line = "{\"seq\":" + std::to_string(seq_ + 1);
  line += ",\"scheme\":" + JsonString(secure ? "https" : "http");
  line += ",\"method\":" + JsonString(req.method);
  line += ",\"target\":" + JsonString(req.target);
  line += ",\"line\":" + JsonString(req.method + " " + req.target + " " + req.version);
  line += ",\"path\":" + JsonString(req.path);
  line += ",\"remote_port\":" + std::to_string(req.remote_port);
  line += ",\"auth\":" + JsonString(signature);
  // Written as pairs in a list rather than as an object, so a header sent twice keeps both values.
  line += ",\"headers\":[";
  bool first = true;
  for (const auto& [name, value] : req.headers) {
    // The library files the connection's addresses among the headers.
    if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
        name == "REMOTE_PORT")
      continue;
    if (!first) line += ",";
    first = false;
    line += "[" + JsonString(name) + "," + JsonString(value) + "]";
  }
  line += "],\"parts\":[";
  first = true;
  for (const auto& [name, part] : req.files) {
    if (!first) line += ",";
    first = false;
    line += "[" + JsonString(name) + "," + JsonString(part.filename) + "," +
            JsonString(part.content_type) + "," + JsonString(part.content) + "]";
  }
  line += "],\"body\":" + JsonString(req.body) + "}\n";
  // The line is built before the lock and written under it, so lines of parallel requests do not
  // mix. The flush lets a reader see it at once.
  std::lock_guard<std::mutex> lock(mu_);
  ++seq_;
  if (record_) {
    std::fwrite(line.data(), 1, line.size(), record_);
    std::fflush(record_);
  }
}

void ProviderServer::HandleControl(const httplib::Request& req, httplib::Response& res) {
  // Both callers of this path, tests and tools alike, name the action behind the prefix; a known
  // action with the wrong method ends in 404.
  std::string what = req.path.substr(std::strlen("/_control/"));
  if (what == "ping") {
    res.set_content("pong", "text/plain");
  } else if (what == "fault" && req.method == "POST") {
    FaultRule rule;
    std::string error;
    // Parsed into a local rule before the lock is taken, so bad text changes nothing.
    if (!ParseFaultRule(req.body, rule, error)) {
      res.status = 400;
      res.set_content(error, "text/plain");
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    rules_.push_back(rule);
    res.set_content("ok", "text/plain");
  } else if (what == "clear" && req.method == "POST") {
    std::lock_guard<std::mutex> lock(mu_);
    // Drops the configured rules as well as those added by control requests.
    rules_.clear();
    res.set_content("ok", "text/plain");
  } else {
    res.status = 404;
  }
}

void ProviderServer::SendBody(httplib::Response& res, std::shared_ptr<Body> body,
                              const std::string& type, const FaultRule& rule) {
  // A provider of length 0 would make the library stream without a length.
  if (body->size == 0) {
    res.set_content("", type);
    return;
  }
  // Opened once for all pieces. If that fails, the first read comes up short and the transfer is
  // broken off.
  if (!body->file.empty()) body->in.open(body->file, std::ios::binary);
  // The library calls this again and again with the offset reached and the length left; false
  // breaks off the reply. It runs after Handle has returned, so body is held by a shared pointer
  // and rule by copy.
  res.set_content_provider(
      body->size, type, [this, body, rule](size_t offset, size_t length, httplib::DataSink& sink) {
        size_t piece = rule.trickleBytes > 0 ? static_cast<size_t>(rule.trickleBytes) : kChunk;
        size_t half = body->size / 2;
        // Waits before each piece but the first, so ten bytes at 1/200 take nine waits, 1.8
        // seconds.
        if (rule.trickleBytes > 0 && offset > 0 && !Wait(rule.trickleMs)) return false;
        size_t n = std::min(piece, length);
        // True for the piece that contains the middle, which is then cut there. With 100 bytes the
        // half is 50: the first call sends 50 and waits, the next sends the rest. With one byte
        // the half is 0, so the wait comes before anything is sent.
        bool stallHere =
            rule.stallBodyMs > 0 && !body->stalled && offset <= half && half < offset + n;
        if (stallHere) n = half - offset;
        if (n > 0) {
          std::string buf;
          if (body->file.empty()) {
            buf = body->text.substr(offset, n);
          } else {
            buf.resize(n);
            body->in.seekg(static_cast<std::streamoff>(offset));
            body->in.read(buf.data(), static_cast<std::streamsize>(n));
            // The length announced came from an earlier stat; a file that has shrunk since must
            // end in a broken transfer, not a short body.
            if (static_cast<size_t>(body->in.gcount()) != n) return false;
          }
          if (!sink.write(buf.data(), buf.size())) return false;
        }
        if (stallHere) {
          body->stalled = true;
          if (!Wait(rule.stallBodyMs)) return false;
        }
        return true;
      });
}

void ProviderServer::Handle(const httplib::Request& req, httplib::Response& res, bool secure) {
  // Control requests come first, so they are neither recorded nor changed by a fault rule.
  if (req.path.rfind("/_control/", 0) == 0) {
    HandleControl(req, res);
    return;
  }
  std::string signature = CheckSignature(req.target, opts_.authKey);
  // Recorded before any rule applies, so requests that are refused or stalled are in the record
  // too.
  Record(req, secure, signature);

  FaultRule rule;
  // The result is not needed: without a match rule keeps its defaults, which change nothing.
  TakeRule(req.path, rule);
  // The stall comes before the refusal, so a rule with both waits and then refuses. When the
  // server stops during the wait, the reply is 503.
  if (rule.stallMs > 0 && !Wait(rule.stallMs)) {
    res.status = 503;
    return;
  }
  if (rule.refuse) {
    res.status = 503;
    res.set_header("Connection", "close");
    return;
  }
  // One clock for the scripts and the Date header, so a skew shifts both alike.
  time_t now = std::time(nullptr) + rule.skewSeconds;

  // The longest base path that the request lies below.
  std::string base;
  for (const std::string& b : opts_.bases)
    if (req.path.rfind(b, 0) == 0 && b.size() > base.size()) base = b;

  ScriptReply reply;
  auto body = std::make_shared<Body>();
  if (base.empty()) {
    reply.status = 404;
    reply.body = "Not Found";
  } else {
    std::string name = req.path.substr(base.size());
    // Cut from the raw target so that the query is still URL-coded, as ParseForm expects.
    size_t q = req.target.find('?');
    std::string rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
    auto script = scripts_.find(name);
    auto doc = std::find_if(opts_.docs.begin(), opts_.docs.end(),
                            [&](const auto& d) { return d.first == name; });
    // A script comes before a document of the same name.
    if (script != scripts_.end()) {
      reply = script->second(ScriptRequest{req, base, name, rawQuery, signature, now, secure});
    } else if (doc != opts_.docs.end()) {
      struct stat st;
      // Looked up on each request, so a document may appear or change while the server runs.
      if (stat(doc->second.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reply.status = 404;
        reply.body = "Not Found";
      } else {
        reply.contentType = "application/octet-stream";
        reply.headers.emplace_back("Last-Modified", HttpDate(st.st_mtime));
        // An absent or unreadable date gives -1, and the file is then sent in full.
        time_t since = req.has_header("If-Modified-Since")
                           ? ParseHttpDate(req.get_header_value("If-Modified-Since"))
                           : -1;
        if (since >= 0 && st.st_mtime <= since) {
          reply.status = 304;
        } else {
          body->file = doc->second;
          body->size = static_cast<size_t>(st.st_size);
        }
      }
    } else {
      reply.status = 404;
      reply.body = "Not Found";
    }
  }

  // The script has already run by now; the rule changes its reply, not whether it is called.
  if (rule.status) reply.status = rule.status;
  if (rule.hasBody) {
    reply.body = rule.body;
    body->file.clear();
  }
  // Comes after the rule's body, so empty wins when both are given.
  if (rule.empty) {
    reply.body.clear();
    body->file.clear();
    body->size = 0;
  }
  // Takes the text and its size after all replacements. Clearing the file name above is what leads
  // here instead of to the document.
  if (body->file.empty()) {
    body->text = reply.body;
    body->size = reply.body.size();
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  for (const std::string& h : rule.headers) {
    size_t colon = h.find(':');
    // Skips the blanks after the colon, so "X-RPC-Status: 17" gives 17; nothing but blanks gives
    // an empty value.
    size_t v = h.find_first_not_of(' ', colon + 1);
    // A rule's header replaces the script's own of that name.
    res.headers.erase(h.substr(0, colon));
    res.set_header(h.substr(0, colon), v == std::string::npos ? "" : h.substr(v));
  }
  // Set after the rule's header lines, so the location word wins over a Location header among
  // them.
  if (!rule.location.empty()) {
    res.headers.erase("Location");
    res.set_header("Location", rule.location);
  }
  if (!rule.noDate) res.set_header("Date", rule.date.empty() ? HttpDate(now) : rule.date);

  // HTTP allows no body with these statuses; on a kept connection a client would take it for the
  // start of the next reply. The status tested includes the one set by the rule.
  bool noBody =
      reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
  if (!noBody) SendBody(res, body, reply.contentType, rule);
}

void ProviderServer::Configure(httplib::Server& svr, bool secure) {
  // A stalled or trickled reply holds its thread for the whole wait, so the pool needs room for
  // others beside it.
  svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
  svr.set_keep_alive_max_count(1000);
  svr.set_keep_alive_timeout(10);
  // A reply goes out as head and body in two writes: with Nagle's algorithm
  // the body of a reply on a kept connection would wait for the client's
  // delayed acknowledgement of the head (tens of milliseconds).
  svr.set_tcp_nodelay(true);
  auto handler = [this, secure](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res, secure);
  };
  // Bodies are read through a content reader: the library's plain reading
  // refuses form bodies above 8 KiB, which the provider's upload forms exceed.
  auto withBody = [this, secure](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    // The request is const and its body not yet read, so a copy is filled and passed on to Handle.
    httplib::Request full = req;
    full.body.clear();
    if (req.is_multipart_form_data()) {
      // Parts go to files (name, file name, content type, content).
      std::string current;
      reader(
          [&](const httplib::MultipartFormData& part) {
            current = part.name;
            full.files.emplace(part.name, part);
            return true;
          },
          [&](const char* data, size_t len) {
            // The data callback gets no part name, so the last one announced is remembered. Names
            // may repeat: a new part goes to the end of its range, so the last entry is the one
            // being read.
            auto it = full.files.equal_range(current);
            if (it.first != it.second) std::prev(it.second)->second.content.append(data, len);
            return true;
          });
    } else {
      reader([&](const char* data, size_t len) {
        full.body.append(data, len);
        return true;
      });
    }
    Handle(full, res, secure);
  };
  // The library also sends HEAD requests to the Get handlers.
  svr.Get(".*", handler);
  svr.Options(".*", handler);
  svr.Post(".*", withBody);
  svr.Put(".*", withBody);
  svr.Delete(".*", withBody);
  svr.Patch(".*", withBody);
}

// Binds the ports but does not serve yet. The ports file is written last, so whoever finds it can
// count on the ports being bound and the certificates being in place.
bool ProviderServer::Start(std::string& error) {
  // The result is ignored because the folder may exist already; if it cannot be used, opening the
  // record fails.
  mkdir(opts_.dir.c_str(), 0700);
  std::string recordPath = opts_.dir + "/requests.jsonl";
  // Recorded bodies hold passwords: the record is for its owner only.
  int fd = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The mode given to open counts for a new file only; this also narrows one left from an
    // earlier run.
    fchmod(fd, 0600);
    record_ = fdopen(fd, "a");
    if (!record_) ::close(fd);
  }
  if (!record_) {
    error = "cannot open " + recordPath;
    return false;
  }
  http_ = std::make_unique<httplib::Server>();
  Configure(*http_, false);
  // Port 0 takes any free one, while a fixed port that is taken gives -1 and ends the start.
  int httpPort = opts_.httpPort
                     ? (http_->bind_to_port("127.0.0.1", opts_.httpPort) ? opts_.httpPort : -1)
                     : http_->bind_to_any_port("127.0.0.1");
  if (httpPort <= 0) {
    error = "cannot listen on 127.0.0.1 for http";
    return false;
  }
  std::string ports = "http=" + std::to_string(httpPort) + "\n";
  if (opts_.https) {
    std::string cert = opts_.certFile, key = opts_.certKeyFile, ca = opts_.caFile;
    // Without a given certificate all three paths are replaced by generated files. With one, the
    // key and CA stay as configured, and an empty CA leaves out its line below.
    if (cert.empty()) {
      if (!GenerateCertificates(opts_.dir, error)) return false;
      cert = opts_.dir + "/server.pem";
      key = opts_.dir + "/server.key";
      ca = opts_.dir + "/ca.pem";
    }
    auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!ssl->is_valid()) {
      error = "cannot load the server certificate " + cert;
      return false;
    }
    https_ = std::move(ssl);
    Configure(*https_, true);
    int httpsPort =
        opts_.httpsPort
            ? (https_->bind_to_port("127.0.0.1", opts_.httpsPort) ? opts_.httpsPort : -1)
            : https_->bind_to_any_port("127.0.0.1");
    if (httpsPort <= 0) {
      error = "cannot listen on 127.0.0.1 for https";
      return false;
    }
    ports += "https=" + std::to_string(httpsPort) + "\n";
    if (!ca.empty()) ports += "ca=" + ca + "\n";
  }
  if (!WriteFileAtomic(opts_.dir + "/ports", ports)) {
    error = "cannot write " + opts_.dir + "/ports";
    return false;
  }
  return true;
}

// Blocks until Stop makes the listeners return. The list is emptied afterwards, so the destructor
// has no threads left to join.
void ProviderServer::Run() {
  threads_.emplace_back([this] { http_->listen_after_bind(); });
  if (https_) threads_.emplace_back([this] { https_->listen_after_bind(); });
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace provider
