#include "foundation/win_inet_http.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/dialer_defs.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

class Locker {
 public:
  explicit Locker(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~Locker() { cs_.Leave(); }
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

 private:
  TCriticalSection& cs_;
};

// Module-wide state: library level, user agent, global online state and the
// server date captured last.
std::mutex g_mu;
std::string g_userAgent;
BYTE g_level = 0;
DWORD g_connectedState = INTERNET_STATE_CONNECTED;
time_t g_capturedUtc = 0;
DWORD g_captureTick = 0;  // 0: nothing captured

bool CurlReady() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags) {
  char* s = nullptr;
  std::string out;
  if (curl_url_get(u, part, &s, flags) == CURLUE_OK && s) out = s;
  curl_free(s);
  return out;
}

int32_t ClampToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A Content-Length as the server sent it: digits only; beyond 32 bits it
// stands as the largest value (every body bound is far below); anything
// else counts as no length.
int32_t ContentLength(const std::string& Value) {
  std::string v = Value;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  uint64_t n = 0;
  const char* end = v.data() + v.size();
  auto [p, ec] = std::from_chars(v.data(), end, n);
  if (v.empty() || p != end) return 0;
  if (ec == std::errc::result_out_of_range || n > INT32_MAX) return INT32_MAX;
  return ec == std::errc() ? static_cast<int32_t>(n) : 0;
}

// The value of a Content-Length field in its plain form: a list of equal
// numbers counts as one (a proxy may have joined repeated fields); false for
// differing numbers or anything that is no number at all.
bool ContentLengthField(const std::string& Value, std::string& Plain) {
  Plain.clear();
  size_t pos = 0;
  for (;;) {
    const size_t comma = std::min(Value.find(',', pos), Value.size());
    size_t b = pos, e = comma;
    while (b < e && (Value[b] == ' ' || Value[b] == '\t')) ++b;
    while (e > b && (Value[e - 1] == ' ' || Value[e - 1] == '\t')) --e;
    if (b == e) return false;
    for (size_t i = b; i < e; ++i)
      if (Value[i] < '0' || Value[i] > '9') return false;
    while (e - b > 1 && Value[b] == '0') ++b;
    const std::string number = Value.substr(b, e - b);
    if (!Plain.empty() && number != Plain) return false;
    Plain = number;
    if (comma == Value.size()) return true;
    pos = comma + 1;
  }
}

// Room for Need bytes of a body that may weigh Bound at most. Growing by
// doubling alone would leave a body just under its bound holding nearly twice
// the bound; past a quarter of it the body takes the bound at once (while the
// copy runs both live: under one and a half times the bound). The new block
// is made fresh, since reserve on a string rounds up to twice its size.
void MakeRoom(std::string& Body, size_t Need, size_t Bound) {
  if (Need <= Body.capacity()) return;
  size_t want = std::max(Need, Body.capacity() * 2);
  if (want >= Bound / 2) want = std::max(Bound, Need);
  std::string grown;
  grown.reserve(want);
  grown.append(Body);
  Body.swap(grown);
}

struct ErrorText {
  int32_t code;
  const char* text;
};

const ErrorText kErrorTexts[] = {
    {ERROR_INTERNET_OUT_OF_HANDLES,
     "Es konnten keine weiteren Internetverbindungen geöffnet werden."},
    {ERROR_INTERNET_TIMEOUT, "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet."},
    {ERROR_INTERNET_INTERNAL_ERROR,
     "Bei der Internetverbindung ist ein interner Fehler aufgetreten."},
    {ERROR_INTERNET_INVALID_URL, "Die Internetadresse ist ungültig."},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME,
     "Das Protokoll der Internetadresse wird nicht unterstützt."},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "Der Servername konnte nicht aufgelöst werden."},
    {ERROR_INTERNET_OPERATION_CANCELLED, "Der Vorgang wurde abgebrochen."},
    {ERROR_INTERNET_CANNOT_CONNECT, "Es konnte keine Verbindung zum Server hergestellt werden."},
    {ERROR_INTERNET_CONNECTION_ABORTED, "Die Verbindung zum Server wurde abgebrochen."},
    {ERROR_INTERNET_CONNECTION_RESET, "Die Verbindung zum Server wurde zurückgesetzt."},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID,
     "Das Sicherheitszertifikat des Servers ist abgelaufen oder noch nicht gültig."},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID,
     "Das Sicherheitszertifikat gehört nicht zu dem angefragten Server."},
    {ERROR_INTERNET_INVALID_CA,
     "Das Sicherheitszertifikat des Servers stammt von keiner vertrauenswürdigen Stelle."},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "Der Server hat eine ungültige Antwort gesendet."},
    {ERROR_HTTP_REDIRECT_FAILED, "Die Weiterleitung ist fehlgeschlagen."},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
     "Beim Aufbau der sicheren Verbindung ist ein Fehler aufgetreten."},
};

}  // namespace

namespace {

// The identity a kept connection was opened for: it serves another request
// only for the same server and the same credentials.
struct HandleKey {
  std::string host, user, password;
  bool operator==(const HandleKey&) const = default;
};

// Easy handles handed from one client object to the next, each with the
// connection (and the name and TLS session caches) it keeps: the callers
// make an object per job, and a job to the server of the one before goes on
// its open connection instead of opening another. A handle comes back with
// every option reset, and the request sets all of its own, so nothing of one
// request (headers, body, limits, credentials, redirect rules, callbacks)
// reaches the next; libcurl itself reuses a connection only for the same
// scheme, port, proxy and TLS settings, and never one the server closed.
//
// A connection that no job has used for kIdle is closed: the jobs that
// profit come right after each other, and a server being stopped should not
// wait for a client that keeps an idle connection open.
class KeptHandles {
 public:
  CURL* Take(const HandleKey& key) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (it->key == key) {
        CURL* h = it->h;
        kept_.erase(std::next(it).base());
        return h;
      }
    return nullptr;
  }
  void Give(CURL* h, const HandleKey& key) {
    curl_easy_reset(h);
    CURL* oldest = nullptr;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The closing thread waits for the oldest handle; only a first one
      // changes what it waits for.
      wake = kept_.empty();
      if (!closed_ && kept_.size() >= kKept) {
        oldest = kept_.front().h;
        kept_.erase(kept_.begin());
      }
      // Once the process ends the handle is only held, so that it is not lost.
      kept_.push_back({h, key, std::chrono::steady_clock::now()});
      if (!closed_ && !closer_) {
        closer_ = true;
        std::thread([this] { CloseIdle(); }).detach();
      }
    }
    if (wake) cv_.notify_all();
    if (oldest) curl_easy_cleanup(oldest);
  }
  // At the end of the process, before the TLS library is torn down.
  void CloseAll() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    for (const Kept& k : kept_) curl_easy_cleanup(k.h);
    kept_.clear();
    cv_.notify_all();
  }

 private:
  struct Kept {
    CURL* h;
    HandleKey key;
    std::chrono::steady_clock::time_point since;
  };
  static constexpr size_t kKept = 4;
  static constexpr std::chrono::milliseconds kIdle{1000};

  // The handles are kept in the order they came back: the oldest is due first.
  void CloseIdle() {
    std::unique_lock<std::mutex> lock(m_);
    while (!closed_) {
      if (kept_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto due = kept_.front().since + kIdle;
      if (std::chrono::steady_clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      // Under the lock, so that the end of the process waits for it.
      curl_easy_cleanup(kept_.front().h);
      kept_.erase(kept_.begin());
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Kept> kept_;
  bool closer_ = false;  // the closing thread runs
  bool closed_ = false;  // the process ends
};

KeptHandles& Kept() {
  // Never destroyed: a worker may still hand one back while the process ends.
  // The handles close at exit before libcurl's TLS library ends (a handler
  // registered later runs earlier).
  static KeptHandles* kept = [] {
    auto* k = new KeptHandles;
    std::atexit([] { Kept().CloseAll(); });
    return k;
  }();
  return *kept;
}

}  // namespace

struct tWinInetHttp::Curl {
  CURL* h = nullptr;
  HandleKey key;  // what h's connection was opened for
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  ~Curl() {
    if (h) curl_easy_cleanup(h);
    curl_slist_free_all(headers);
  }
  // A handle for this server and these credentials: the one held when it
  // fits, else one an earlier object left, else a new one.
  void For(const HandleKey& k) {
    if (h && key == k) return;
    Keep();
    key = k;
    h = Kept().Take(key);
    if (!h) h = curl_easy_init();
  }
  // Closes the handle and with it every connection it keeps.
  void Renew() {
    if (h) curl_easy_cleanup(h);
    h = curl_easy_init();
  }
  // Leaves the handle and its open connection to a later object.
  void Keep() {
    if (h) Kept().Give(h, key);
    h = nullptr;
  }
};

// ---------------------------------------------------------------------------
// Class-level routines

BYTE tWinInetHttp::LoadWinInet(const std::string& UserAgent) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_userAgent = UserAgent;
  // The library's version is known without setting it up; its global set-up
  // (TLS included) takes milliseconds and runs with the first request, so the
  // start-up check that asks for the level doesn't wait for it.
  g_level = curl_version_info(CURLVERSION_NOW) ? 3 : 0;
  return g_level;
}

BYTE tWinInetHttp::WinInetLevel() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_level;
}

BOOL tWinInetHttp::SetInternetOffline() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_connectedState = INTERNET_STATE_DISCONNECTED_BY_USER;
  return TRUE;
}

BOOL tWinInetHttp::SetInternetOnline() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_connectedState = INTERNET_STATE_CONNECTED;
  return TRUE;
}

DWORD tWinInetHttp::InternetConnectedState() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_connectedState;
}

std::string tWinInetHttp::FormatHttpDate(TDateTime Value) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[DayOfWeek(Value) - 1],
                d, kMonths[mo - 1], y, h, mi, s);
  return buf;
}

std::string tWinInetHttp::CanonicalizeUrl(const std::string& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    // A '%' that already starts an escape stays; a lone one is escaped itself.
    bool escape = c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr ||
                  (c == '%' && !(i + 2 < Text.size() && isHex(Text[i + 1]) && isHex(Text[i + 2])));
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool tWinInetHttp::ResolveHttpUrl(const std::string& Base, const std::string& Reference,
                                  std::string& Resolved) {
  Resolved.clear();
  CURLU* u = curl_url();
  if (!u) return false;
  const unsigned flags = CURLU_ALLOW_SPACE;
  bool ok = curl_url_set(u, CURLUPART_URL, Base.c_str(), flags) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_URL, Reference.c_str(), flags) == CURLUE_OK;
  if (ok) {
    const std::string scheme = UrlPart(u, CURLUPART_SCHEME, 0);
    ok = (scheme == "http" || scheme == "https") && !UrlPart(u, CURLUPART_HOST, 0).empty();
    if (ok) Resolved = UrlPart(u, CURLUPART_URL, 0);
  }
  curl_url_cleanup(u);
  return ok && !Resolved.empty();
}

std::string tWinInetHttp::GetServerTimeStamp(bool LocalTime) {
  time_t captured;
  DWORD tick;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    captured = g_capturedUtc;
    tick = g_captureTick;
  }
  if (tick == 0) return "";
  DWORD elapsed = static_cast<DWORD>(GetTickCount() - tick) / 1000;
  time_t t = captured + static_cast<time_t>(elapsed);
  struct tm tm;
  if (LocalTime)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "5%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string tWinInetHttp::SignUrl(const std::string& Url, const std::string& Key,
                                  const std::string& Separator, const std::string& TimeName,
                                  const std::string& AuthName, int HashFormat, int AuthLength,
                                  bool LocalTime) {
  std::string result = Url;
  // Read once, so that the pair and the digest always carry the same value.
  std::string stamp = GetServerTimeStamp(LocalTime);
  if (!stamp.empty()) result = Url + Separator + TimeName + "=" + stamp;
  if (Key.empty()) return result;
  std::string q = result;
  size_t mark = q.find('?');
  if (mark != std::string::npos) q.erase(0, mark + 1);
  std::string text;
  for (char c : q)
    if (c != '&' && c != '=') text += c;
  text += Key;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_Digest(text.data(), text.size(), md, &mdLen, EVP_md5(), nullptr);
  std::string digest;
  if (HashFormat == 64) {
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, md, static_cast<int>(mdLen));
    digest.assign(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < mdLen; ++i) {
      digest += kHex[md[i] >> 4];
      digest += kHex[md[i] & 15];
    }
  }
  return result + "&" + AuthName + "=" +
         digest.substr(0, static_cast<size_t>(std::max(AuthLength, 0)));
}

std::string tWinInetHttp::SignUrl(const std::string& Url) {
  return SignUrl(Url, cDialDef_AuthKey());
}

// ---------------------------------------------------------------------------
// Object

tWinInetHttp::tWinInetHttp() : TThread(true) {}

tWinInetHttp::~tWinInetHttp() {
  FAbort = true;
  Terminate();
  if (FStarted) {
    FWake.SetEvent();
    WaitFor();
  }
  delete FCurl;
}

void tWinInetHttp::SetState(TWinInetHttpState s) {
  Locker lock(FLock);
  if (!FAbandoned) FState = s;
}

double tWinInetHttp::GetProgress() {
  Locker lock(FLock);
  return FProgress;
}
int32_t tWinInetHttp::GetReceivePos() {
  Locker lock(FLock);
  return FReceivePos;
}
int32_t tWinInetHttp::GetReceiveMax() {
  Locker lock(FLock);
  return FReceiveMax;
}
int32_t tWinInetHttp::GetSendPos() {
  Locker lock(FLock);
  return FSendPos;
}
int32_t tWinInetHttp::GetSendMax() {
  Locker lock(FLock);
  return FSendMax;
}
std::string tWinInetHttp::GetRedirectUrl() {
  Locker lock(FLock);
  return FRedirectUrl;
}
double tWinInetHttp::GetTransferRate() {
  Locker lock(FLock);
  return FTransferRate;
}
TWinInetHttpState tWinInetHttp::GetState() {
  Locker lock(FLock);
  return FState;
}
bool tWinInetHttp::GetRunning() {
  Locker lock(FLock);
  return FRunning;
}

std::string tWinInetHttp::GetErrorText(int32_t Code) const {
  if (Code == -1) Code = ResultCode;
  if (Code == HTTP_CLIENT_TERMINATED)
    return "Die Internetverbindung dieses Auftrags ist beendet; es wurde keine Anfrage gesendet.";
  if (Code < 1000) return StatusText;
  if (Code == ERROR_INTERNET_EXTENDED_ERROR) return FLastErrorText;
  for (const ErrorText& e : kErrorTexts)
    if (e.code == Code) return e.text;
  return "Bei der Internetverbindung ist ein unbekannter Fehler aufgetreten (Code " +
         std::to_string(Code) + ").";
}

std::string tWinInetHttp::GetResponseText() const {
  return ResponseData.substr(0, ResponseData.find('\0'));
}

void tWinInetHttp::SetRequestData(const std::string& Text) { RequestData = Text; }

void tWinInetHttp::SetIfModifiedSince(TDateTime Value) {
  RequestHeaders.push_back("If-Modified-Since: " + FormatHttpDate(Value));
}

bool tWinInetHttp::CrackUrl(const std::string& RequestUrl) {
  Url = RequestUrl;
  CURLU* u = curl_url();
  if (!u ||
      curl_url_set(u, CURLUPART_URL, RequestUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(u);
    ResultCode = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  std::string scheme = UrlPart(u, CURLUPART_SCHEME, 0);
  std::string host = UrlPart(u, CURLUPART_HOST, CURLU_URLDECODE);
  std::string port = UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::string user = UrlPart(u, CURLUPART_USER, CURLU_URLDECODE);
  std::string password = UrlPart(u, CURLUPART_PASSWORD, CURLU_URLDECODE);
  std::string path = UrlPart(u, CURLUPART_PATH, CURLU_URLDECODE);
  std::string fragment = UrlPart(u, CURLUPART_FRAGMENT, 0);
  bool hasQuery =
      !UrlPart(u, CURLUPART_QUERY, 0).empty() || RequestUrl.find('?') != std::string::npos;
  curl_url_cleanup(u);
  if (host.empty()) {
    ResultCode = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  Host = host;
  UrlPath = path;
  // The query goes out as written, escapes and all.
  if (hasQuery)
    ExtraInfo = RequestUrl.substr(RequestUrl.find('?'));
  else
    ExtraInfo = fragment.empty() ? "" : "#" + fragment;
  if (scheme == "https") {
    Secure = true;
  } else if (scheme == "http") {
    Secure = false;
  } else {
    // Nothing is sent: the settings left from an earlier request do not
    // belong to this URL.
    ResultCode = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return false;
  }
  Port = static_cast<uint16_t>(std::atoi(port.c_str()));
  // Credentials come from this URL alone, never from an earlier one.
  UserName = user;
  Password = password;
  return true;
}

void tWinInetHttp::Request(const std::string& RequestUrl, bool AWantServerDate) {
  if (GetState() == hsTerminated) {
    ResultCode = HTTP_CLIENT_TERMINATED;
    return;
  }
  if (!CrackUrl(RequestUrl)) return;
  WantServerDate = AWantServerDate;
  FCancelled = false;
  FAbort = false;
  {
    Locker lock(FLock);
    FProgress = 0;
    FRunning = true;
    FPending = true;
  }
  // A finish signal left over from a request this loop saw end on its own.
  FDone.ResetEvent();
  if (!FStarted) {
    FStarted = true;
    Resume();
  }
  FWake.SetEvent();

  double a = 0.3, b = 0, c = 0;
  DWORD phaseStart = GetTickCount(), lastActivity = phaseStart;
  const DWORD requestStart = phaseStart;
  TWinInetHttpState lastState = hsOpening;
  int64_t lastPos = 0;
  bool timedOut = false, receiveMaxKnown = false;
  int passes = 0;
  const double bodySize = static_cast<double>(RequestData.size());
  for (;;) {
    // The wait still ends every 10 ms for progress, messages and time-outs.
    if (GetRunning()) FDone.WaitFor(10);
    if (OnProgress) {
      if (!FCancelled && !OnProgress(this)) FCancelled = true;
    } else {
      ProcessMessages();
    }
    DWORD now = GetTickCount();
    {
      Locker lock(FLock);
      TWinInetHttpState state = FState;
      if (state != lastState) {
        if (state == hsSending) {
          a = FProgress;
          b = bodySize > 2048 ? 1 - a : bodySize > 1024 ? (1 - a) * 0.7 : (1 - a) * 0.15;
          c = (1 - b) - c;
        } else if (state == hsReceiving) {
          b = FProgress - a;
          c = (1 - b) - c;
        }
        phaseStart = lastActivity = now;
        lastPos = -1;
        lastState = state;
      }
      double e = static_cast<double>(static_cast<DWORD>(now - phaseStart));
      if (state == hsOpening) {
        FProgress = a * (1 - 2000.0 / (e + 2000.0));
      } else if (state == hsSending) {
        if (FSendPos != lastPos) lastActivity = now;
        lastPos = FSendPos;
        FProgress =
            FSendMax != 0 ? a + b * FSendPos / FSendMax : a + b * (1 - 1000.0 / (e + 1000.0));
      } else if (state == hsReceiving) {
        if (FReceivePos != lastPos) lastActivity = now;
        if (!receiveMaxKnown && FReceiveMax != 0) {
          receiveMaxKnown = true;
          c = FReceiveMax == FReceivePos ? 0 : (1 - FProgress) / (FReceiveMax - FReceivePos);
          a = 0;
          b = 1 - FReceiveMax * c;
        }
        FProgress = receiveMaxKnown ? b + c * FReceivePos : a + b + c * (1 - 3000.0 / (e + 3000.0));
        lastPos = FReceivePos;
      }
    }
    if (static_cast<int64_t>(static_cast<DWORD>(now - lastActivity)) > TimeOut) timedOut = true;
    // A reply that trickles in never idles long enough for the time-out.
    if (TotalTimeOut > 0 &&
        static_cast<int64_t>(static_cast<DWORD>(now - requestStart)) > TotalTimeOut)
      timedOut = true;
    if (FCancelled || timedOut) {
      // Stopping the transfer makes the worker's blocking call return.
      FAbort = true;
      if (++passes > 200 && FInSend) {
        Locker lock(FLock);
        FAbandoned = true;
        FRunning = false;
        FState = hsTerminated;
      }
    }
    if (!GetRunning()) break;
  }
  {
    Locker lock(FLock);
    FProgress = 1;
  }
  if (OnProgress) OnProgress(this);
  if (FCancelled) ResultCode = ERROR_INTERNET_OPERATION_CANCELLED;
  if (timedOut) ResultCode = ERROR_INTERNET_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Worker

void tWinInetHttp::Execute() {
  SetState(hsOpening);
  FCurl = new Curl;
  bool ok = CurlReady();
  if (ok) FCurl->For({Host, UserName, Password});
  if (!ok || !FCurl->h) {
    Locker lock(FLock);
    ResultCode = ERROR_INTERNET_OUT_OF_HANDLES;
  } else {
    // The proxy of the moment the session opens serves all its requests.
    if (!ProxyHost.empty() && ProxyHost != "NotTried") {
      FSessionProxy = ProxyHost;
      if (ProxyPort != -1) FSessionProxy += ':' + std::to_string(ProxyPort);
    }
    for (;;) {
      bool pending;
      {
        Locker lock(FLock);
        pending = FPending && !FAbandoned;
      }
      if (pending) {
        DoRequest();
        {
          Locker lock(FLock);
          FPending = false;
          if (!FAbandoned) {
            FState = hsIdle;
            FRunning = false;
          }
        }
        FDone.SetEvent();
      }
      {
        Locker lock(FLock);
        if (FAbandoned) break;
      }
      if (Terminated()) break;
      // An auto-reset event keeps a wake-up that comes before the wait.
      if (!pending) FWake.WaitFor(INFINITE);
    }
  }
  {
    // A handle that an abandoned request may still have been using is not
    // handed on.
    Locker lock(FLock);
    if (!FAbandoned) FCurl->Keep();
  }
  delete FCurl;
  FCurl = nullptr;
  {
    Locker lock(FLock);
    FRunning = false;
    FState = hsTerminated;
  }
  FDone.SetEvent();
}

size_t tWinInetHttp::OnHeader(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<tWinInetHttp*>(p);
  size_t len = size * n;
  Locker lock(self->FLock);
  if (self->FAbandoned || self->FAbort) return 0;
  self->FHeaderBytes += len;
  if (self->FHeaderBytes > kHttpMaxHeaderBytes) {
    self->FTooLarge = true;
    return 0;
  }
  std::string line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after an interim one or a redirect) replaces everything.
    self->FHeaderBytes = 0;
    self->FHeaderDone = false;
    self->FContentLength.clear();
    self->ResponseHeaders.clear();
    self->ResponseData.clear();
    self->FDateHeader.clear();
    self->FReceivePos = 0;
    self->FReceiveMax = 0;
    size_t sp = line.find(' ');
    size_t sp2 = sp == std::string::npos ? sp : line.find(' ', sp + 1);
    self->StatusText = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    if (!self->FStreamedSend && !self->FSmallBodyCounted) {
      self->FSendPos += ClampToInt32(static_cast<int64_t>(self->RequestData.size()));
      self->FSmallBodyCounted = true;
    }
    self->FInSend = false;
    self->FState = hsReceiving;
    self->ResponseHeaders.push_back(line);
  } else if (line.empty()) {
    self->FHeaderDone = true;
    if (self->WantServerDate) {
      time_t t = self->FDateHeader.empty() ? -1 : curl_getdate(self->FDateHeader.c_str(), nullptr);
      std::lock_guard<std::mutex> g(g_mu);
      if (t != -1) {
        g_capturedUtc = t;
        g_captureTick = GetTickCount();
        self->ServerDate = UnixToDateTimeUTC(t);
      } else {
        g_captureTick = 0;
        self->ServerDate = 0;
      }
    }
  } else {
    self->ResponseHeaders.push_back(line);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      size_t v = line.find_first_not_of(" \t", colon + 1);
      std::string value = v == std::string::npos ? "" : line.substr(v);
      if (strcasecmp(name.c_str(), "Content-Length") == 0 && !self->FHeaderDone) {
        // Two lengths that disagree leave the body's end unknown: whichever
        // one is believed, the reply may carry the start of another.
        std::string plain;
        if (!ContentLengthField(value, plain) ||
            (!self->FContentLength.empty() && plain != self->FContentLength)) {
          self->FBadFraming = true;
          return 0;
        }
        self->FContentLength = plain;
        self->FReceiveMax = ContentLength(plain);
      } else if (strcasecmp(name.c_str(), "Date") == 0)
        self->FDateHeader = value;
    }
  }
  return len;
}

size_t tWinInetHttp::OnWrite(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<tWinInetHttp*>(p);
  size_t len = size * n;
  Locker lock(self->FLock);
  if (self->FAbandoned || self->FAbort) return 0;
  // A body beyond what the caller expects (announced or arriving) ends the
  // request; nothing of it is kept.
  size_t announced = static_cast<size_t>(std::max(self->FReceiveMax, 0));
  if (announced > self->MaxResponseSize ||
      len > self->MaxResponseSize - self->ResponseData.size()) {
    self->FTooLarge = true;
    std::string().swap(self->ResponseData);
    return 0;
  }
  // One allocation for a body of announced length.
  if (self->ResponseData.empty() && announced > self->ResponseData.capacity()) {
    // From a fresh string: the block left by an earlier reply would round
    // the reservation up to twice its own size.
    std::string().swap(self->ResponseData);
    self->ResponseData.reserve(announced);
    // Large pages spare a fault per 4 KiB: for big bodies these faults cost
    // more than the transfer itself.
    constexpr uintptr_t kHuge = 2u << 20;
    uintptr_t begin = reinterpret_cast<uintptr_t>(self->ResponseData.data());
    uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
    uintptr_t to = (begin + self->ResponseData.capacity()) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  MakeRoom(self->ResponseData, self->ResponseData.size() + len, self->MaxResponseSize);
  self->ResponseData.append(data, len);
  self->FReceivePos =
      ClampToInt32(static_cast<int64_t>(self->FReceivePos) + static_cast<int64_t>(len));
  return len;
}

size_t tWinInetHttp::OnRead(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<tWinInetHttp*>(p);
  if (self->FAbort) return CURL_READFUNC_ABORT;
  // Blocks of 1024 bytes, the last one shorter.
  size_t left = self->RequestData.size() - self->FUploadPos;
  size_t block = std::min({size * n, left, static_cast<size_t>(1024)});
  std::memcpy(data, self->RequestData.data() + self->FUploadPos, block);
  self->FUploadPos += block;
  Locker lock(self->FLock);
  self->FSendPos += static_cast<int32_t>(block);
  return block;
}

int tWinInetHttp::OnSeek(void* p, int64_t offset, int origin) {
  auto* self = static_cast<tWinInetHttp*>(p);
  // libcurl sends the body again from its start when a kept connection
  // turns out closed by the server, or a redirect keeps the method.
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > self->RequestData.size())
    return CURL_SEEKFUNC_CANTSEEK;
  const int64_t moved = offset - static_cast<int64_t>(self->FUploadPos);
  self->FUploadPos = static_cast<size_t>(offset);
  Locker lock(self->FLock);
  self->FSendPos = ClampToInt32(std::max<int64_t>(0, int64_t{self->FSendPos} + moved));
  return CURL_SEEKFUNC_OK;
}

int tWinInetHttp::OnXferInfo(void* p, int64_t, int64_t dlNow, int64_t, int64_t ulNow) {
  auto* self = static_cast<tWinInetHttp*>(p);
  if (self->FAbort) return 1;
  DWORD ms = GetTickCount() - self->FTransferStart;
  self->FTransferred = static_cast<uint64_t>(dlNow + ulNow);
  if (ms != 0) {
    Locker lock(self->FLock);
    self->FTransferRate = static_cast<double>(self->FTransferred) * 1000.0 / ms;
  }
  return 0;
}

int tWinInetHttp::OnPrereq(void* p, char*, char*, int, int) {
  auto* self = static_cast<tWinInetHttp*>(p);
  self->FInSend = true;
  self->SetState(hsSending);
  return CURL_PREREQFUNC_OK;
}

void tWinInetHttp::DoRequest() {
  SetState(hsOpening);
  {
    Locker lock(FLock);
    FSendPos = FReceivePos = FReceiveMax = 0;
    ResponseData.clear();
    ResponseHeaders.clear();
    StatusText.clear();
  }
  FTransferred = 0;
  FTransferStart = GetTickCount();
  FUploadPos = 0;
  FSmallBodyCounted = false;
  FDateHeader.clear();
  FHeaderBytes = 0;
  FHeaderDone = false;
  FContentLength.clear();
  FTooLarge = false;
  FBadFraming = false;

  // An open connection serves while server and credentials stay the same.
  FCurl->For({Host, UserName, Password});
  if (FCurl->h) curl_easy_reset(FCurl->h);
  CURL* h = FCurl->h;
  if (!h) {
    Locker lock(FLock);
    ResultCode = ERROR_INTERNET_CANNOT_CONNECT;
    return;
  }
  curl_slist_free_all(FCurl->headers);
  FCurl->headers = nullptr;
  FCurl->error[0] = 0;

  curl_easy_setopt(h, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION,
                   (RequestFlags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The receive buffer of the curl tool: large bodies arrive in few calls.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 100L * 1024);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FCurl->error);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, g_userAgent.c_str());
  }
  if (!UserName.empty()) curl_easy_setopt(h, CURLOPT_USERNAME, UserName.c_str());
  if (!Password.empty()) curl_easy_setopt(h, CURLOPT_PASSWORD, Password.c_str());
  if (!FSessionProxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, FSessionProxy.c_str());
  if (!ProxyUserName.empty()) curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, ProxyUserName.c_str());
  if (!ProxyPassword.empty()) curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
  const std::string& caFile = !CAFile.empty() ? CAFile : cDialDef_CAFile();
  if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &tWinInetHttp::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &tWinInetHttp::OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &tWinInetHttp::OnXferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &tWinInetHttp::OnPrereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, this);

  // Header block: the lines as given; no header of the library's own that the
  // request did not ask for.
  size_t headerLength = 0;
  bool hasContentType = false;
  for (const std::string& line : RequestHeaders) {
    headerLength += line.size() + 2;
    if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0) hasContentType = true;
    FCurl->headers = curl_slist_append(FCurl->headers, line.c_str());
  }
  if (!RequestHeaders.empty()) headerLength += 2;
  std::string accept;
  for (size_t i = 0; i < AcceptTypes.size() && i < 100; ++i)
    if (!AcceptTypes[i].empty()) accept += (accept.empty() ? "" : ", ") + AcceptTypes[i];
  FCurl->headers =
      curl_slist_append(FCurl->headers, ("Accept:" + (accept.empty() ? "" : " " + accept)).c_str());
  FCurl->headers = curl_slist_append(FCurl->headers, "Expect:");

  const size_t bodySize = RequestData.size();
  const bool withBody = bodySize > 0 || Method == "POST";
  FStreamedSend = bodySize >= 1024;
  {
    Locker lock(FLock);
    FSendMax = FStreamedSend ? ClampToInt32(std::llround((headerLength + bodySize + 256) * 1.2))
                             : ClampToInt32(static_cast<int64_t>(bodySize + headerLength + 256));
  }
  if (Method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (withBody) {
    if (!hasContentType) FCurl->headers = curl_slist_append(FCurl->headers, "Content-Type:");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (FStreamedSend) {
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &tWinInetHttp::OnRead);
      curl_easy_setopt(h, CURLOPT_READDATA, this);
      curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &tWinInetHttp::OnSeek);
      curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
    } else {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodySize));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, RequestData.data());
    }
    if (Method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, Method.c_str());
  } else if (Method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, Method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, FCurl->headers);

  CURLcode rc = curl_easy_perform(h);
  // A connection kept from an earlier request that the server closed just
  // as this one went out on it (it got no byte of a reply): the request goes
  // again, once, on a new connection, as it would have gone in the first
  // place.
  bool again = false;
  if (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING) {
    long connects = 1;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    Locker lock(FLock);
    again = connects == 0 && ResponseHeaders.empty() && !FAbort && !FAbandoned;
    if (again) FSendPos = 0;
  }
  if (again) {
    FUploadPos = 0;
    FSmallBodyCounted = false;
    FCurl->error[0] = 0;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    rc = curl_easy_perform(h);
  }
  FInSend = false;

  long status = 0;
  long redirects = 0;
  char* effective = nullptr;
  long verify = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);

  Locker lock(FLock);
  if (FAbandoned) return;
  if (redirects > 0 && effective) FRedirectUrl = effective;
  if (rc == CURLE_OK) {
    ResultCode = static_cast<int32_t>(status);
    return;
  }
  FLastErrorText = FCurl->error[0] ? FCurl->error : curl_easy_strerror(rc);
  int32_t code;
  switch (rc) {
    // The scheme was checked before the request: without a status line the
    // server answered with something that is no HTTP at all.
    case CURLE_UNSUPPORTED_PROTOCOL:
      code = ResponseHeaders.empty() ? ERROR_HTTP_INVALID_SERVER_RESPONSE
                                     : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
      break;
    case CURLE_URL_MALFORMAT: code = ERROR_INTERNET_INVALID_URL; break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: code = ERROR_INTERNET_NAME_NOT_RESOLVED; break;
    case CURLE_COULDNT_CONNECT: code = ERROR_INTERNET_CANNOT_CONNECT; break;
    case CURLE_OPERATION_TIMEDOUT: code = ERROR_INTERNET_TIMEOUT; break;
    case CURLE_ABORTED_BY_CALLBACK: code = ERROR_INTERNET_OPERATION_CANCELLED; break;
    case CURLE_PEER_FAILED_VERIFICATION:
      code = verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH
                 ? ERROR_INTERNET_SEC_CERT_CN_INVALID
             : verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID
                 ? ERROR_INTERNET_SEC_CERT_DATE_INVALID
                 : ERROR_INTERNET_INVALID_CA;
      break;
    case CURLE_SSL_CACERT_BADFILE: code = ERROR_INTERNET_INVALID_CA; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED: code = ERROR_INTERNET_SECURITY_CHANNEL_ERROR; break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: code = ERROR_HTTP_INVALID_SERVER_RESPONSE; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: code = ERROR_INTERNET_CONNECTION_RESET; break;
    case CURLE_PARTIAL_FILE: code = ERROR_INTERNET_CONNECTION_ABORTED; break;
    case CURLE_TOO_MANY_REDIRECTS: code = ERROR_HTTP_REDIRECT_FAILED; break;
    default: code = ERROR_INTERNET_INTERNAL_ERROR; break;
  }
  if (FTooLarge) {
    code = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    FLastErrorText = "The reply is larger than " + std::to_string(MaxResponseSize) + " bytes";
    std::string().swap(ResponseData);
  }
  if (FBadFraming) {
    code = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    FLastErrorText = "The reply gives differing or invalid Content-Length values";
    std::string().swap(ResponseData);
  }
  if (FAbort) code = ERROR_INTERNET_OPERATION_CANCELLED;
  ResultCode = code;
  // A failed request closes its connection; the next one opens a new one.
  FCurl->Renew();
}
